#pragma once
// Text helpers of the account service.

#include <string>

namespace AmbrelText {
// Without white space and line breaks at either end (ASCII and the Unicode blanks).
std::string trimmed(const std::string& text);
}  // namespace AmbrelText
