// The configuration fetch and the values the views derive from it.

#include "AmbrelAccount/AmbrelAccount.h"
#include "AmbrelAccount/AmbrelText.h"
#include "platform/net/HttpSession.h"
#include "platform/net/Url.h"

AmbrelAccount::ConfigFetch::~ConfigFetch() {
  // The caller has to keep the handle from loadConfig() until finished() is true; letting it go at
  // once cancels the request.
  if (task_) task_->cancel();
}

std::unique_ptr<AmbrelAccount::ConfigFetch> AmbrelAccount::loadConfig() {
  net::HttpRequest request;
  request.method = "GET";
  request.url = net::appendUrlPath(baseURL(), "config");
  request.headers.set("Accept", "application/json");
  request.idleTimeout = std::chrono::seconds(15);
  std::unique_ptr<ConfigFetch> fetch(new ConfigFetch);
  std::weak_ptr<bool> alive = alive_;
  // Every failure is silent and keeps the configuration there was.
  fetch->task_ = context_.http->send(std::move(request), [this, alive, finished = fetch->finished_](net::HttpResult result) {
    *finished = true;
    // The lifetime check comes first because setConfig() below needs a living service.
    if (!alive.lock() || !result.ok() || result.status != 200) return;
    auto config = AmbrelConfig::fromJSON(result.body);
    if (!config) return;
    setConfig(std::move(*config));
  });
  return fetch;
}

bool AmbrelAccount::googleAvailable() const {
  // A missing configuration, a missing method list and an unset entry all count as not available.
  return config_ && config_->webMethods && config_->webMethods->google.value_or(false);
}

bool AmbrelAccount::appleAvailable() const {
  if (!config_) return false;
  // Either list is enough: native false with web true still gives true.
  if (config_->nativeMethods && config_->nativeMethods->apple.value_or(false)) return true;
  return config_->webMethods && config_->webMethods->apple.value_or(false);
}

std::string AmbrelAccount::privacyURL() const {
  if (config_ && config_->privacyUrl) {
    // The text as written must begin "https:", not merely parse to that scheme.
    const std::string text = AmbrelText::trimmed(*config_->privacyUrl);
    // A text that does not pass falls through to the built-in address, as does a missing one.
    if (net::isHttpsUrl(text)) return text;
  }
  return fallbackPrivacyURL();
}

std::string AmbrelAccount::title() const {
  std::optional<std::string> text;
  // The default title is used without a configuration, without its text block, or when
  // serverText() yields nothing.
  if (config_ && config_->text) text = serverText(config_->text->title);
  return text.value_or("Get updates");
}

std::string AmbrelAccount::note() const {
  std::optional<std::string> text;
  if (config_ && config_->text) text = serverText(config_->text->note);
  return text.value_or("New versions and news from Ambrel Vurid, by email.");
}
