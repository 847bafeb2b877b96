#pragma once
// The time and the timers the session recorder runs on: the host clock (the
// clock of MIDI time stamps) and timers on the main queue. Tests give the
// recorder a clock of their own, so its pauses, gaps and notices play out
// without waiting.

#include <cstdint>
#include <functional>
#include <memory>

class TLMIDIRecorderClock {
 public:
  // Releasing a handle stops its timer: once released (on the main thread), its
  // task never runs again.
  using Handle = std::shared_ptr<void>;

  virtual ~TLMIDIRecorderClock() = default;

  // The host time now, in time-stamp ticks. Any thread.
  virtual std::uint64_t now() = 0;
  // Runs `task` on the main thread every `seconds`, the first time one period
  // from now; a run may come up to `leeway` seconds late.
  virtual Handle every(double seconds, double leeway, std::function<void()> task) = 0;
  // Runs `task` once on the main thread, `seconds` from now. The task may
  // release its own handle.
  virtual Handle after(double seconds, std::function<void()> task) = 0;

  // The host clock, with dispatch timers on the main queue.
  static std::shared_ptr<TLMIDIRecorderClock> host();
};
