/*
 * Joins the monotonic clock's seconds and nanoseconds: 2 s and 5 ns give 2000000005.
 */
#include "platform/base/HostClock.h"

#include <time.h>

namespace base {

std::uint64_t hostTimeNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace base
