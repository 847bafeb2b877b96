// The browser sign-in's page address.

#include "AmbrelAccount/AmbrelAccount.h"
#include "AmbrelAccount/AmbrelProofKey.h"
#include "platform/net/Url.h"

std::string AmbrelAccount::signInPageURL(AmbrelProvider provider, const std::string& challenge) {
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
