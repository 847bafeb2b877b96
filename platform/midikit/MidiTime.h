#pragma once
// Host-time conversions for MIDI time stamps. Time stamps are host clock ticks
// (CLOCK_MONOTONIC nanoseconds). Safe from any thread, the render thread included.

#include <cstdint>

// The time stamp of now.
std::uint64_t MidiCurrentTimeStamp();
// Seconds in one time-stamp tick.
double MidiSecondsPerTimeStamp();
// Ticks in an interval of seconds (0 for an interval not above 0, the most
// there are for one longer than they can count).
std::uint64_t MidiTimeStampsPerInterval(double seconds);
// Seconds between two stamps (negative when `to` is earlier).
double MidiSecondsBetweenTimeStamps(std::uint64_t from, std::uint64_t to);

#include <memory>

// Where a sequencer or a player reads the time: the host clock in the
// program, a clock of their own in tests.
class MidiClock {
 public:
  virtual ~MidiClock() = default;
  // A time stamp; safe from any thread.
  virtual std::uint64_t now() const = 0;
  // The host clock, MidiCurrentTimeStamp.
  static std::shared_ptr<MidiClock> host();
};
