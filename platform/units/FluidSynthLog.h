#pragma once
// Inside the unit layer: FluidSynth's log, every level, reported through the
// program's diagnostics from the main queue. FluidSynth logs from inside its
// render too (a program change to a bank the sound font lacks), where printing
// would take stdio's lock and write; its messages are copied into a lock-free
// ring instead, and the main queue reports them. A flood (a warning for every
// note of a burst) is cut to kMessagesPerSecond; what was left out is counted
// and reported with the next message.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/base/RealtimeSignal.h"

namespace units {

class FluidSynthLog {
 public:
  static constexpr std::uint32_t kMessagesPerSecond = 10;

  // Routes FluidSynth's log here, once per process (later calls return at
  // once). Before the first synth is made; any thread but the render thread.
  static void install();

  // Any thread: FluidSynth's log function. Copies the message into the ring;
  // neither locks, allocates nor writes.
  static void toRing(int level, const char* message, void* log);

  struct Message {
    int level = 0;
    char text[248] = {};
  };

 private:
  FluidSynthLog();
  // Any thread: whether a message may go now, within the rate.
  bool admit();
  void report(const Message& message);

  base::RealtimeSignal<Message> signal_;
  std::atomic<std::uint64_t> windowStart_{0};
  std::atomic<std::uint32_t> sentInWindow_{0};
  std::atomic<std::size_t> leftOut_{0};
  std::size_t reportedLeftOut_ = 0;  // main queue only
};

}  // namespace units
