#pragma once
// Keeps a real-time loop that never has to wait (the device always has room
// because each period takes longer to render than to play) from running
// without blocking until the kernel's real-time CPU limit stops it: after a
// few periods, or a few milliseconds of CPU time, in which the thread never
// blocked, it sleeps for a moment, which starts the kernel's count again and
// lets other threads run. Under overload the sound breaks up either way; this
// way the thread keeps its priority and the rest of the system its share.
//
// Thread rules: one per loop, used only on the loop's own thread. afterPeriod()
// neither allocates nor locks; it makes one system call, two when it sleeps.

#include <cstdint>

namespace base {

class RenderYield {
 public:
  static constexpr int kMaxPeriods = 8;
  static constexpr std::uint64_t kMaxCpuNanoseconds = 10'000'000;
  static constexpr long kPauseNanoseconds = 200'000;

  // After each period the loop wrote.
  void afterPeriod() noexcept;

 private:
  void restart(long switches, std::uint64_t cpu) noexcept;

  long voluntarySwitches_ = -1;  // the thread's count when it last blocked
  std::uint64_t cpuAtBlock_ = 0;
  int periods_ = 0;
};

}  // namespace base
