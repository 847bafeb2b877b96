#pragma once
// Reading and writing XML property lists.
// Everything read here may come from outside the program: sizes and nesting are
// bounded and a malformed input gives no value, never a crash.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Value.h"

namespace base {

// Inputs larger than this are refused without parsing.
inline constexpr std::size_t kMaxPlistBytes = 64u << 20;
// Deeper nesting than this is refused.
inline constexpr int kMaxPlistDepth = 128;
// More elements than this are refused: far beyond any file the program writes.
inline constexpr std::size_t kMaxPlistElements = 200'000;

std::optional<Value> parsePlist(std::string_view bytes, std::string* error = nullptr);
std::string toXmlPlist(const Value& value);

std::optional<Value> readPlistFile(const std::string& path, std::string* error = nullptr);
// Writes the XML form to a temporary file beside `path`, then renames it into place,
// so a reader never sees half a file.
bool writePlistFile(const std::string& path, const Value& value, std::string* error = nullptr);

}  // namespace base
