// The account server client: the JSON POST, the bearer request, the fields
// every request carries, and the sentences for server failures.

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>

#include "AmbrelAccount/AmbrelAccount.h"
#include "AmbrelAccount/AmbrelJSON.h"
#include "AmbrelAccount/AmbrelSettings.h"
#include "AmbrelAccount/AmbrelText.h"
#include "platform/base/Locale.h"
#include "platform/base/MainQueue.h"
#include "platform/net/HttpSession.h"
#include "platform/net/Url.h"

namespace {

// Sends requests to the account server and turns what comes back into one form: none when the
// transfer failed, otherwise the status with the decoded object. Both request kinds set the same
// two time limits and go through one send function, which drops the answer once the account object
// is gone. The rest supplies what the requests carry, namely app, device, locale, time zone and
// system version, and turns server codes and texts into sentences fit to show. A helper copies the
// tokens of a session answer into a record for the renewal code.
constexpr auto kServerTimeout = std::chrono::seconds(20);
// However steadily an answer trickles in, a request ends after this long.
constexpr auto kServerDeadline = std::chrono::seconds(60);

// An HTTP error status still counts as an answer and reaches the completion with its status; none
// stands only for a transfer that did not finish.
std::shared_ptr<net::HttpTask> send(net::HttpSession& http, net::HttpRequest request, std::weak_ptr<bool> alive,
                                    AmbrelAccount::ServerCompletion completion) {
  return http.send(std::move(request), [alive, completion = std::move(completion)](net::HttpResult result) {
    if (!alive.lock()) return;
    if (!result.ok()) {
      completion(std::nullopt);
      return;
    }
    completion(AmbrelAccount::ServerAnswer{result.status, AmbrelAccount::answerObject(result.body)});
  });
}

// The first variable that is set and not empty decides, in the usual order of precedence. The
// encoding and modifier are cut off and underscores become hyphens: de_DE.UTF-8 gives de-DE.
std::string currentLocaleIdentifier() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string id(value);
    id = id.substr(0, id.find_first_of(".@"));
    // Stops the search instead of trying the next variable, because a C or POSIX setting overrides
    // those that follow.
    if (id == "C" || id == "POSIX") break;
    for (char& c : id) {
      if (c == '_') c = '-';
    }
    return id;
  }
  return "en-US-POSIX";
}

std::string zoneAfterZoneinfo(const std::string& path) {
  const auto at = path.find("zoneinfo/");
  // Nine is the length of "zoneinfo/", so /usr/share/zoneinfo/Europe/Berlin gives Europe/Berlin.
  return at == std::string::npos ? std::string() : path.substr(at + 9);
}

// Tries TZ, then /etc/timezone, then the target of the /etc/localtime link, and settles for UTC.
std::string timeZoneIdentifier() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    // TZ may start with a colon and may hold a full path. A path outside a zoneinfo folder yields
    // nothing, and the search goes on with the files.
    std::string id(tz[0] == ':' ? tz + 1 : tz);
    if (!id.empty() && id[0] == '/') id = zoneAfterZoneinfo(id);
    if (!id.empty()) return id;
  }
  std::ifstream file("/etc/timezone");
  std::string line;
  if (std::getline(file, line) && !line.empty()) return line;
  char target[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length. It fails when
  // /etc/localtime is a plain file.
  const ssize_t n = ::readlink("/etc/localtime", target, sizeof target - 1);
  if (n > 0) {
    const std::string id = zoneAfterZoneinfo(std::string(target, static_cast<std::size_t>(n)));
    if (!id.empty()) return id;
  }
  return "UTC";
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  // The search resumes behind the inserted text; otherwise a replacement that contains the
  // searched text would be replaced again without end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// A body that is not a JSON object becomes an empty one, so completions can look up keys without
// checking first and find them missing.
base::Dict AmbrelAccount::answerObject(const std::string& body) {
  auto object = AmbrelJSON::decodeObject(body);
  return object ? std::move(*object) : base::Dict{};
}

std::shared_ptr<net::HttpTask> AmbrelAccount::post(const std::string& path, const base::Dict& body,
                                                   const std::map<std::string, std::string>& headers,
                                                   ServerCompletion completion) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = net::appendUrlPath(baseURL(), path);
  request.headers.set("Content-Type", "application/json");
  request.headers.set("Accept", "application/json");
  // Set after the defaults, so a caller's header of the same name takes their place.
  for (const auto& [name, value] : headers) request.headers.set(name, value);
  request.idleTimeout = kServerTimeout;
  request.totalTimeout = kServerDeadline;
  auto encoded = AmbrelJSON::encode(body);
  if (!encoded) {
    // Nothing is sent; the caller hears of it as of any failed transfer.
    std::weak_ptr<bool> alive = alive_;
    base::MainQueue::shared().async([alive, completion = std::move(completion)] {
      if (alive.lock()) completion(std::nullopt);
    });
    return nullptr;
  }
  request.body = std::move(*encoded);
  return send(*context_.http, std::move(request), alive_, std::move(completion));
}

std::shared_ptr<net::HttpTask> AmbrelAccount::bearer(const std::string& method, const std::string& path,
                                                     const std::string& token, ServerCompletion completion) {
  net::HttpRequest request;
  request.method = method;
  request.url = net::appendUrlPath(baseURL(), path);
  request.headers.set("Accept", "application/json");
  request.headers.set("Authorization", "Bearer " + token);
  for (const auto& [name, value] : versionHeaders()) request.headers.set(name, value);
  request.idleTimeout = kServerTimeout;
  request.totalTimeout = kServerDeadline;
  return send(*context_.http, std::move(request), alive_, std::move(completion));
}

std::map<std::string, std::string> AmbrelAccount::versionHeaders() {
  // A session made by another of the maker's programs does not speak for this one's version.
  if (account_ && account_->deviceId && *account_->deviceId != ownDeviceId()) return {};
  std::map<std::string, std::string> headers = {{"X-ZB-App-Version", appVersion()}, {"X-ZB-OS-Version", osVersion()}};
  if (!context_.buildVersion.empty()) headers["X-ZB-App-Build"] = context_.buildVersion;
  return headers;
}

// Reads up to three numbers from the kernel release: 6.8.0-45-generic gives "Linux 6.8.0" and
// 6.1-rc3 gives "Linux 6.1.0". If uname fails, all parts stay zero.
std::string AmbrelAccount::osVersion() {
  struct utsname names {};
  int parts[3] = {0, 0, 0};
  if (::uname(&names) == 0) {
    const char* p = names.release;
    for (int i = 0; i < 3 && *p >= '0' && *p <= '9'; ++i) {
      long value = 0;
      while (*p >= '0' && *p <= '9') {
        // Digits are dropped once the value reaches 100000, which caps it at 999999 and keeps it
        // within an int.
        if (value < 100000) value = value * 10 + (*p - '0');
        ++p;
      }
      parts[i] = static_cast<int>(value);
      if (*p != '.') break;
      ++p;
    }
  }
  return "Linux " + std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

base::Dict AmbrelAccount::identity() const {
  return {{"source", "app"}, {"app", app_}, {"platform", platform()}, {"channel", channel()}, {"appVersion", appVersion()}};
}

// The id here is always this program's own, even if the signed-in session was made by another.
// Asking for it may create and save it, which is why this method is not const.
base::Dict AmbrelAccount::device() {
  const auto languages = base::preferredLanguages();
  return {{"id", ownDeviceId()},
          {"app", app_},
          {"platform", platform()},
          {"channel", channel()},
          {"appVersion", appVersion()},
          {"locale", languages.empty() ? currentLocaleIdentifier() : languages.front()},
          {"timezone", timeZoneIdentifier()}};
}

// A known code decides first, whatever the status. An unknown or missing code falls back on the
// status, where 429 has its own sentence and all others share the general one.
std::string AmbrelAccount::message_for_httpCode(const std::optional<std::string>& code, int status) {
  static const std::map<std::string, const char*> table = [] {
    std::map<std::string, const char*> t;
    t["invalid_email"] = "Please enter a valid email address.";
    t["rate_limited"] = "Too many attempts. Please try again in a while.";
    t["invalid_code"] = "That code is not right or has expired. Please try again.";
    for (const char* c : {"invalid_handoff", "expired", "invalid_verifier", "invalid_state", "nonce_reused",
                          "invalid_challenge", "invalid_token", "invalid_nonce", "invalid_audience"}) {
      t[c] = "The sign-in did not complete. Please try again.";
    }
    t["email_not_verified"] = "That account has no verified email address.";
    t["provider_error"] = "The sign-in provider reported a problem. Please try again.";
    t["not_configured"] = "This sign-in method is not available yet.";
    for (const char* c : {"invalid_app", "invalid_platform", "invalid_channel", "invalid_app_version", "invalid_device"}) {
      t[c] = "This version of the app cannot sign in. Please update the app.";
    }
    return t;
  }();
  if (code) {
    if (auto it = table.find(*code); it != table.end()) return it->second;
  }
  if (status == 429) return "Too many attempts. Please try again in a while.";
  return "The service is not available right now. Please try again later.";
}

// Prepares a server's sentence for display by giving the bare brand its full display name. Blank
// text counts as none.
std::optional<std::string> AmbrelAccount::serverText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string s = AmbrelText::trimmed(*text);
  if (s.empty()) return std::nullopt;
  const std::string legal = AmbrelSettings::legalName;
  const std::string hold = "\x01";
  // The legal name is swapped for a single control character during the pass, so that a brand word
  // inside it is not expanded, and is put back at the end.
  replaceAll(s, legal, hold);
  std::string out;
  const std::string brand = "Ambrel";
  const std::string display = "Ambrel Vurid";
  for (std::size_t at = 0; at < s.size();) {
    if (s.compare(at, brand.size(), brand) == 0) {
      out += display;
      // Skips the whole display name where the text already has it, so "Ambrel Vurid" does not
      // become "Ambrel Vurid Vurid".
      at += s.compare(at, display.size(), display) == 0 ? display.size() : brand.size();
    } else {
      out += s[at++];
    }
  }
  replaceAll(out, hold, legal);
  return out;
}

void AmbrelAccount::apply_session_to(const base::Dict& session, AmbrelAccountInfo& record) {
  const auto text = [&](const char* key) -> const std::string* {
    auto it = session.find(key);
    return it == session.end() ? nullptr : it->second.string();
  };
  const std::string* access = text("accessToken");
  const std::string* refresh = text("refreshToken");
  // Both tokens or nothing: with either missing or empty the record stays as it was.
  if (!access || !refresh || access->empty() || refresh->empty()) return;
  // Without a numeric expiresIn the token is taken to last an hour; a value of 900 sets the expiry
  // to 900 seconds from now.
  double lifetime = 3600;
  if (auto it = session.find("expiresIn"); it != session.end() && it->second.isNumber()) lifetime = it->second.toReal();
  record.accessToken = *access;
  record.accessExpiresAt = AmbrelAccountInfo::referenceNow() + lifetime;
  record.refreshToken = *refresh;
}
