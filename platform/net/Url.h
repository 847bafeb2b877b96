#pragma once
// Checks and joins of the addresses the program builds or receives.

#include <optional>
#include <string>

namespace net {

// True when the text, exactly as written, begins "https:" and parses as an
// absolute address with a host. A scheme in capitals does not pass.
bool isHttpsUrl(const std::string& text);

// The address's host, when it parses.
std::optional<std::string> urlHost(const std::string& text);

// `base` and `path` joined by exactly one "/"; the slashes inside `path` stay.
std::string appendUrlPath(const std::string& base, const std::string& path);

// Every byte outside the unreserved set written as %XX, so that the text can
// stand in a query value or a path segment.
std::string percentEncode(const std::string& text);

}  // namespace net
