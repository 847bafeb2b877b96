/*
 * Decodes the configuration text in one pass: fromJSON parses it, then hands the document to one
 * reader per field. The readers share a convention: true with the target untouched for a missing
 * key or null, true with it filled for a good value, false for a wrong type. The first false ends
 * the chain and drops the half-filled record, so a caller gets a whole configuration or none.
 */
#include "AmbrelAccount/AmbrelConfig.h"

#include <nlohmann/json.hpp>

#include "AmbrelAccount/AmbrelJSONFields.h"

namespace {

using nlohmann::json;

using AmbrelJSONFields::readOptional;

// Like readOptional: absent for a missing key or null, false for a wrong type.
bool readTexts(const json& doc, const char* key, std::optional<std::vector<std::string>>* out) {
  // The list is built aside and moved out at the end, so ["a", 3] answers false and leaves the
  // target absent. An empty array fills it with an empty list, which is not the same as absent.
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  std::vector<std::string> list;
  for (const json& entry : *it) {
    // Null is forgiven for the whole key only; a null among the entries is a wrong type.
    if (!entry.is_string()) return false;
    list.push_back(entry.get<std::string>());
  }
  *out = std::move(list);
  return true;
}

bool readMethods(const json& doc, const char* key, std::optional<AmbrelConfig::Methods>* out) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return true;
  if (!it->is_object()) return false;
  // An empty object yields a present record with both providers absent.
  AmbrelConfig::Methods m;
  if (!readOptional(*it, "apple", &m.apple) || !readOptional(*it, "google", &m.google)) return false;
  *out = m;
  return true;
}

bool readTextRecord(const json& doc, std::optional<AmbrelConfig::Text>* out) {
  auto it = doc.find("text");
  if (it == doc.end() || it->is_null()) return true;
  if (!it->is_object()) return false;
  AmbrelConfig::Text t;
  if (!readOptional(*it, "title", &t.title) || !readOptional(*it, "note", &t.note) || !readOptional(*it, "confirm", &t.confirm) ||
      !readOptional(*it, "subscribed", &t.subscribed)) {
    return false;
  }
  *out = std::move(t);
  return true;
}

bool readApps(const json& doc, std::optional<std::vector<AmbrelConfig::App>>* out) {
  auto it = doc.find("apps");
  if (it == doc.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  std::vector<AmbrelConfig::App> apps;
  for (const json& entry : *it) {
    if (!entry.is_object()) return false;
    AmbrelConfig::App app;
    auto slug = entry.find("slug");
    // Tested by hand because readOptional would let a missing or null slug pass, and an app has no
    // identity without one.
    if (slug == entry.end() || !slug->is_string()) return false;
    app.slug = slug->get<std::string>();
    if (!readOptional(entry, "name", &app.name) || !readTexts(entry, "platforms", &app.platforms) ||
        !readOptional(entry, "collection", &app.collection) || !readOptional(entry, "kind", &app.kind)) {
      return false;
    }
    apps.push_back(std::move(app));
  }
  *out = std::move(apps);
  return true;
}

}  // namespace

std::optional<AmbrelConfig> AmbrelConfig::fromJSON(const std::string& text) {
  // With exceptions switched off, malformed text gives a discarded value, which is not an object
  // and so fails the next test.
  const json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  AmbrelConfig config;
  if (!readMethods(doc, "webMethods", &config.webMethods) || !readMethods(doc, "nativeMethods", &config.nativeMethods) ||
      !readTextRecord(doc, &config.text) || !readOptional(doc, "privacyUrl", &config.privacyUrl) ||
      !readApps(doc, &config.apps)) {
    return std::nullopt;
  }
  return config;
}
