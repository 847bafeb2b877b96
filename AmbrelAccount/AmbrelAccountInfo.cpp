/*
 * Turns a sign-in record into JSON text and back, and supplies the clock that its expiry is
 * compared with. Five text fields are required when reading, while the tokens, the device id and
 * the expiry may be absent and are left out when unset. Both directions give nothing at all rather
 * than a partial record. Expiry times are seconds since the start of 2001, not since 1970.
 */
#include "AmbrelAccount/AmbrelAccountInfo.h"

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

#include "AmbrelAccount/AmbrelJSONFields.h"

namespace {

using nlohmann::json;

// Seconds from 1970-01-01 to 2001-01-01.
constexpr double kReferenceOffset = 978307200.0;

bool readText(const json& doc, const char* key, std::string* out) {
  auto it = doc.find(key);
  // A missing field and one of another type both give false, and the target is then left
  // untouched.
  if (it == doc.end() || !it->is_string()) return false;
  *out = it->get<std::string>();
  return true;
}

}  // namespace

std::optional<std::string> AmbrelAccountInfo::toJSON() const {
  json doc = {{"id", id}, {"name", name}, {"email", email}, {"method", method}, {"manageUrl", manageUrl}};
  if (accessToken) doc["accessToken"] = *accessToken;
  if (accessExpiresAt) {
    // JSON has no infinity or NaN, and the library would write null, which fromJSON() reads as no
    // expiry.
    if (!std::isfinite(*accessExpiresAt)) return std::nullopt;
    doc["accessExpiresAt"] = *accessExpiresAt;  // shortest text that reads back exactly
  }
  if (refreshToken) doc["refreshToken"] = *refreshToken;
  if (deviceId) doc["deviceId"] = *deviceId;
  try {
    return doc.dump();
  } catch (const json::exception&) {
    return std::nullopt;  // text that is not UTF-8
  }
}

std::optional<AmbrelAccountInfo> AmbrelAccountInfo::fromJSON(const std::string& text) {
  // The false turns off exceptions: malformed text yields a discarded value, which the object
  // check then refuses.
  const json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  AmbrelAccountInfo info;
  if (!readText(doc, "id", &info.id) || !readText(doc, "name", &info.name) || !readText(doc, "email", &info.email) ||
      !readText(doc, "method", &info.method) || !readText(doc, "manageUrl", &info.manageUrl) ||
      !AmbrelJSONFields::readOptional(doc, "accessToken", &info.accessToken) ||
      !AmbrelJSONFields::readOptional(doc, "refreshToken", &info.refreshToken) || !AmbrelJSONFields::readOptional(doc, "deviceId", &info.deviceId)) {
    return std::nullopt;
  }
  // Null counts as absent, but a value of any other type than number rejects the whole record.
  if (auto it = doc.find("accessExpiresAt"); it != doc.end() && !it->is_null()) {
    if (!it->is_number()) return std::nullopt;
    const double seconds = it->get<double>();
    if (!std::isfinite(seconds)) return std::nullopt;
    info.accessExpiresAt = seconds;
  }
  return info;
}

double AmbrelAccountInfo::referenceNow() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // The system clock counts from 1970, so a Unix time of 978307260 gives 60 here.
  return std::chrono::duration<double>(now).count() - kReferenceOffset;
}
