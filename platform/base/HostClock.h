#pragma once
// Host time: CLOCK_MONOTONIC in nanoseconds. Host ticks are nanoseconds, so the
// conversions are the identity; they stay named so callers say what they mean.

#include <cstdint>

namespace base {

// Host ticks times numerator / denominator are nanoseconds.
struct HostTimeBase {
  std::uint32_t numerator = 1;
  std::uint32_t denominator = 1;
};

// Safe from any thread, including the render thread.
std::uint64_t hostTimeNow();
// Ticks are nanoseconds here: 1 / 1. Any thread.
inline constexpr HostTimeBase hostTimeBase() { return {1, 1}; }
inline constexpr std::uint64_t hostTicksToNanos(std::uint64_t ticks) { return ticks; }
inline constexpr std::uint64_t nanosToHostTicks(std::uint64_t nanos) { return nanos; }
inline constexpr double hostTicksToSeconds(std::uint64_t ticks) { return ticks / 1e9; }
inline constexpr std::uint64_t secondsToHostTicks(double seconds) {
  return seconds <= 0 ? 0 : static_cast<std::uint64_t>(seconds * 1e9);
}

}  // namespace base
