#include "platform/midikit/MidiTime.h"

#include "platform/base/HostClock.h"

std::uint64_t MidiCurrentTimeStamp() { return base::hostTimeNow(); }

double MidiSecondsPerTimeStamp() { return base::hostTicksToSeconds(1); }

std::uint64_t MidiTimeStampsPerInterval(double seconds) { return base::secondsToHostTicks(seconds); }

double MidiSecondsBetweenTimeStamps(std::uint64_t from, std::uint64_t to) {
  return (static_cast<double>(to) - static_cast<double>(from)) * MidiSecondsPerTimeStamp();
}
