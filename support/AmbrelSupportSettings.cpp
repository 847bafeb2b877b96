/*
 * Settles the endpoint and the ingest key at run time, each from the environment first and then
 * from the settings file, and tells whether the pair can send. `fromEnvironment` gathers both
 * through the two file-local readers and keeps a key only if `isIngestKey` accepts it.
 * `cannotSendReason` then judges the result, so a rejected key is reported there just like a
 * missing one.
 */
#include "support/AmbrelSupportSettings.h"

#include <cstdlib>
#include <fstream>

#include "platform/base/Folders.h"
#include "platform/net/Url.h"

namespace {

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<std::string> fromEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return trimmed(value);
}

// "name = value" lines; "#" starts a comment line.
std::optional<std::string> fromFile(const std::string& path, const std::string& name) {
  // A file that cannot be opened yields no lines, so the answer is none, as for a file without the
  // name.
  std::ifstream file(path);
  std::string line;
  std::optional<std::string> found;
  while (std::getline(file, line)) {
    const std::string text = trimmed(line);
    if (text.empty() || text[0] == '#') continue;
    const auto equals = text.find('=');
    if (equals == std::string::npos || trimmed(text.substr(0, equals)) != name) continue;
    // There is no early return, so the last matching line wins. Only the first "=" splits:
    // "endpoint = a=b" gives "a=b".
    found = trimmed(text.substr(equals + 1));
  }
  return found;
}

}  // namespace

std::string AmbrelSupportSettings::configPath() {
  return base::appendPathComponent(base::appendPathComponent(base::configFolder(), "Tolvane"), "support.conf");
}

std::string AmbrelSupportSettings::builtEndpoint() { return TOLVANE_SUPPORT_ENDPOINT; }

AmbrelSupportSettings AmbrelSupportSettings::fromEnvironment() {
  const std::string path = configPath();
  AmbrelSupportSettings settings;
  auto endpoint = fromEnv("TOLVANE_SUPPORT_ENDPOINT");
  if (!endpoint) endpoint = fromFile(path, "endpoint");
  settings.endpoint = endpoint.value_or(builtEndpoint());
  auto key = fromEnv("TOLVANE_SUPPORT_INGEST_KEY");
  if (!key) key = fromFile(path, "ingest-key");
  // A malformed key from the environment does not fall back to the file; the key stays unset.
  if (key && isIngestKey(*key)) settings.ingestKey = key;
  return settings;
}

bool AmbrelSupportSettings::isIngestKey(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<std::string> AmbrelSupportSettings::cannotSendReason() const {
  // A plain-http address would carry the key and the message in the clear.
  if (!net::isHttpsUrl(endpoint)) return "Not sent: the support address is not a secure (https) address.";
  if (!ingestKey) return "Not sent: this copy of Tolvane is not set up to send support messages (no ingest key).";
  return std::nullopt;
}
