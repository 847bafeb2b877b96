#pragma once
// The date of a support message's status line: medium date and short time in
// the user's locale and time zone. Main thread only.

#include <string>

namespace AmbrelSupportDate {
// `millis` since 1970. An empty `localeTag` or `timeZone` stands for the user's own.
std::string format(double millis, const std::string& localeTag = {}, const std::string& timeZone = {});
}  // namespace AmbrelSupportDate
