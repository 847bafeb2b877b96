#pragma once
// A MIDI clock that moves only when a test moves it.

#include <atomic>
#include <cstdint>

#include "platform/midikit/MidiTime.h"

namespace testsupport {

class VirtualMidiClock final : public MidiClock {
 public:
  explicit VirtualMidiClock(std::uint64_t start = 1'000'000'000'000) : now_(start) {}
  std::uint64_t now() const override { return now_.load(); }
  void advance(double seconds) { now_ += MidiTimeStampsPerInterval(seconds); }

 private:
  std::atomic<std::uint64_t> now_;
};

}  // namespace testsupport
