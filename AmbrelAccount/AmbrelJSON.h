#pragma once
// JSON text to and from the program's value type, for the account service.

#include <optional>
#include <string>

#include "platform/base/Value.h"

namespace AmbrelJSON {
// Compact JSON of an object; none when a value has no JSON form (data, dates,
// numbers that are not finite, text that is not UTF-8).
std::optional<std::string> encode(const base::Dict& object);
// The text as an object; none when it is not JSON or not an object.
std::optional<base::Dict> decodeObject(const std::string& text);
}  // namespace AmbrelJSON
