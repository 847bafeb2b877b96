#pragma once
// Strict readers of one optional field of a decoded JSON object, shared by the
// account record and the configuration: a missing key or null leaves the field
// absent, a value of the right type fills it, any other value answers false.
// Private to the account service (it names the JSON library).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace AmbrelJSONFields {

template <typename T>
bool readOptional(const nlohmann::json& doc, const char* key, std::optional<T>* out) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return false;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return false;
  }
  *out = it->template get<T>();
  return true;
}

}  // namespace AmbrelJSONFields
