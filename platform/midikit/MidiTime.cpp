/*
 * Thin layer over the host clock that adds saturation for long intervals, signed differences and a
 * clock object for callers that take one.
 */
#include "platform/midikit/MidiTime.h"

#include <limits>

#include "platform/base/HostClock.h"

std::uint64_t MidiCurrentTimeStamp() { return base::hostTimeNow(); }

double MidiSecondsPerTimeStamp() { return base::hostTicksToSeconds(1); }

std::uint64_t MidiTimeStampsPerInterval(double seconds) {
  // Beyond what the stamps can count (some 584 years), the last stamp there is.
  constexpr double kLast = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
  // Negated so that NaN enters this branch too and yields 0.
  if (!(seconds * 1e9 < kLast)) return seconds > 0 ? std::numeric_limits<std::uint64_t>::max() : 0;
  return base::secondsToHostTicks(seconds);
}

double MidiSecondsBetweenTimeStamps(std::uint64_t from, std::uint64_t to) {
  // Converted before subtracting, since unsigned subtraction would wrap when to is earlier.
  return (static_cast<double>(to) - static_cast<double>(from)) * MidiSecondsPerTimeStamp();
}

std::shared_ptr<MidiClock> MidiClock::host() {
  struct Host final : MidiClock {
    std::uint64_t now() const override { return MidiCurrentTimeStamp(); }
  };
  // Built once, on first use, and shared by all callers.
  static const auto clock = std::make_shared<Host>();
  return clock;
}
