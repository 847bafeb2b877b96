#pragma once
// Text helpers of the account service.

#include <cstddef>
#include <string>

namespace AmbrelText {
// Without white space and line breaks at either end (ASCII and the Unicode blanks).
std::string trimmed(const std::string& text);
// The number of user-perceived characters (grapheme clusters) of UTF-8 text.
std::size_t characterCount(const std::string& text);
}  // namespace AmbrelText
