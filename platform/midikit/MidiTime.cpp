#include "platform/midikit/MidiTime.h"

#include "platform/base/HostClock.h"

std::uint64_t MidiCurrentTimeStamp() { return base::hostTimeNow(); }

double MidiSecondsPerTimeStamp() { return base::hostTicksToSeconds(1); }

std::uint64_t MidiTimeStampsPerInterval(double seconds) { return base::secondsToHostTicks(seconds); }

double MidiSecondsBetweenTimeStamps(std::uint64_t from, std::uint64_t to) {
  return (static_cast<double>(to) - static_cast<double>(from)) * MidiSecondsPerTimeStamp();
}

std::shared_ptr<MidiClock> MidiClock::host() {
  struct Host final : MidiClock {
    std::uint64_t now() const override { return MidiCurrentTimeStamp(); }
  };
  static const auto clock = std::make_shared<Host>();
  return clock;
}
