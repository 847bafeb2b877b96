// The browser sign-in: the page with the proof key's challenge, the return
// through the program's URL scheme, and the exchange of its handoff.

#include "AmbrelAccount/AmbrelAccount.h"
#include "AmbrelAccount/AmbrelAfter.h"
#include "AmbrelAccount/AmbrelBrowserReturn.h"
#include "AmbrelAccount/AmbrelLog.h"
#include "AmbrelAccount/AmbrelProofKey.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/Url.h"
#include "platform/secure/Crypto.h"

// Runs the sign-in that leaves the program for the browser and comes back through a URL. A start
// makes a proof key and a random state, stores a one-time continuation and opens the page. The
// continuation is resumed once, by the matching return address, by a cancel or by the timeout. It
// then exchanges the returned handoff, together with the verifier, for the account. The busy mark
// is set at the start and cleared on each way out, and blocks a second sign-in until then.
std::string AmbrelAccount::signInPageURL(AmbrelProvider provider, const std::string& challenge,
                                         const std::string& state) {
  const base::Dict here = device();
  const std::pair<const char*, std::string> items[] = {
      {"provider", ambrelProviderText(provider)},
      {"app", app_},
      {"platform", platform()},
      {"channel", channel()},
      {"appVersion", appVersion()},
      {"return", scheme_},
      {"locale", here.at("locale").toString()},
      {"timezone", here.at("timezone").toString()},
      {"code_challenge", challenge},
      {"code_challenge_method", AmbrelProofKey::method},
      {"state", state},
  };
  std::string url = net::appendUrlPath(baseURL(), "subscribe/web");
  char separator = '?';
  for (const auto& [name, value] : items) {
    url += separator;
    url += name;
    url += '=';
    url += net::percentEncode(value);
    separator = '&';
  }
  return url;
}

namespace {

constexpr char kOffline[] = "No connection. Check your internet connection and try again.";

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The scheme of an absolute address, or empty.
std::string schemeOf(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  // A scheme starts with a letter and goes on with letters, digits, plus, hyphen or dot. Any other
  // character before the first colon means the text has no scheme.
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return {};
  }
  return url.substr(0, colon);
}

}  // namespace

// While another sign-in is running this returns false at once and leaves status and busy mark
// alone.
void AmbrelAccount::signIn_with_from(AmbrelProvider provider, Done done) {
  if (busy_) return done(false);
  setBusy(Busy::web(provider));
  setStatus(std::nullopt);
  const auto key = AmbrelProofKey::make();
  const auto state = AmbrelProofKey::randomText();
  if (!key || !state) {
    setBusy(std::nullopt);
    return done(false);
  }
  const std::string page = signInPageURL(provider, key->challenge, *state);
  cancelBrowserSignIn();
  browserState_ = *state;
  // The verifier stays in this closure and only its challenge goes into the page address. The
  // server can thus check that whoever redeems the handoff also began the sign-in.
  browserReturn_ = [this, provider, verifier = key->verifier, done](std::optional<std::string> url) {
    linkBrowserReturn(provider, verifier, url, done);
  };
  browserReturnPending_ = true;
  std::weak_ptr<bool> alive = alive_;
  // A timeout takes the same way as a cancel, so it ends without a status message.
  cancelBrowserTimeout_ = ambrelAfter(context_.browserTimeout, [this, alive] {
    if (alive.lock()) cancelBrowserSignIn();
  });
  // State, continuation and timeout are all in place before the browser opens, so a quick return
  // finds them. If opening fails, each is undone here and done is called directly.
  if (!context_.openBrowser || !context_.openBrowser(page)) {
    cancelBrowserTimeout_();
    cancelBrowserTimeout_ = nullptr;
    browserReturn_ = nullptr;
    browserState_.clear();
    browserReturnPending_ = false;
    setStatus(Status::init_text_isError("The sign-in page could not be opened. Please try again.", true));
    setBusy(std::nullopt);
    done(false);
  }
}

// True means that the address carries this program's scheme and needs no other handler, even when
// it was ignored; it says nothing about the success of the sign-in.
bool AmbrelAccount::handleOpenURL(const std::string& url) {
  if (scheme_.empty()) return false;
  const std::string scheme = schemeOf(url);
  if (scheme.empty() || lowered(scheme) != lowered(scheme_)) return false;
  if (!browserReturn_) return true;  // nothing waits: another program may open any such address
  const auto state = AmbrelBrowserReturn::fromURL(url).state;
  // A wrong or missing state leaves the waiting sign-in untouched, so a stray address cannot end
  // it. The comparison takes the same time wherever the texts differ.
  if (!state || !secure::equalInConstantTime(*state, browserState_)) {
    AmbrelLog::write(AmbrelLog::Level::Error, "A return address without the waiting sign-in's state was ignored.");
    return true;
  }
  browserState_.clear();
  // The continuation is moved out and the fields are reset before it runs. The same address
  // delivered twice then finds nothing waiting, and a new sign-in started from it is not wiped
  // afterwards.
  auto resume = std::move(browserReturn_);
  browserReturn_ = nullptr;
  browserReturnPending_ = false;
  if (cancelBrowserTimeout_) cancelBrowserTimeout_();
  cancelBrowserTimeout_ = nullptr;
  if (context_.raiseWindow) context_.raiseWindow();
  resume(url);
  return true;
}

// Can be called at any time: with nothing waiting it only stops the timer. Otherwise the
// continuation runs with no address, which ends the sign-in as not completed.
void AmbrelAccount::cancelBrowserSignIn() {
  if (cancelBrowserTimeout_) cancelBrowserTimeout_();
  cancelBrowserTimeout_ = nullptr;
  if (!browserReturn_) return;
  browserState_.clear();
  auto resume = std::move(browserReturn_);
  browserReturn_ = nullptr;
  browserReturnPending_ = false;
  resume(std::nullopt);
}

void AmbrelAccount::linkBrowserReturn(AmbrelProvider provider, const std::string& verifier,
                                      const std::optional<std::string>& url, const Done& done) {
  // Busy is cleared before done runs, so that the caller can start another sign-in from inside it.
  const auto finish = [this, done](bool ok) {
    setBusy(std::nullopt);
    done(ok);
  };
  if (!url) return finish(false);  // cancelled: no status
  const auto back = AmbrelBrowserReturn::fromURL(*url);
  switch (back.outcome()) {
    case AmbrelBrowserReturn::Outcome::cancelled:
      return finish(false);
    case AmbrelBrowserReturn::Outcome::failed:
      // No HTTP answer exists at this point; passing 400 makes an unknown code fall through to the
      // general sentence.
      setStatus(Status::init_text_isError(message_for_httpCode(back.error, 400), true));
      return finish(false);
    case AmbrelBrowserReturn::Outcome::signedUp:
      setSignedUpWithoutAccount(true);
      // Saved as well as set, so that it outlasts this run; signOut clears both.
      context_.defaults->set(signedUpKey, true);
      setStatus(Status::init_text_isError("You are signed up. Thank you!", false));
      return finish(true);
    case AmbrelBrowserReturn::Outcome::link:
      break;
  }
  base::Dict body = identity();
  body["handoff"] = *back.handoff;
  body["code_verifier"] = verifier;
  body["device"] = device();
  // No version headers are passed, as identity already puts the version into the body. The sign-in
  // stays busy until this answer arrives.
  post("account/link", body, {}, [this, provider, finish](std::optional<ServerAnswer> answer) {
    if (!answer) {
      setStatus(Status::init_text_isError(kOffline, true));
      return finish(false);
    }
    const auto& o = answer->object;
    const auto ok = o.find("ok");
    const auto manage = o.find("manageUrl");
    const auto account = o.find("account");
    // Status, ok flag and the types of both members are checked before finishSignIn sees the
    // object. A 200 answer that lacks one of them is handled as a server failure.
    if (answer->status == 200 && ok != o.end() && ok->second == base::Value(true) && manage != o.end() &&
        manage->second.isString() && account != o.end() && account->second.isDict()) {
      return finish(finishSignIn(o, ambrelProviderText(provider)));
    }
    failWithServerAnswer(*answer);
    finish(false);
  });
}
