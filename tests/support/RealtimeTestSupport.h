#pragma once
// For tests of what a real-time thread meets: whether this machine lets a
// thread have SCHED_FIFO at all, whether the calling thread has it now, and
// CPU time burnt without blocking.

#include <sched.h>
#include <time.h>

#include <cstdint>
#include <thread>

namespace testsupport {

inline bool isRealtimeNow() {
  const int policy = ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
  return policy == SCHED_FIFO || policy == SCHED_RR;
}

// Tried on a thread of its own, which ends with it.
inline bool fifoAllowed() {
  bool allowed = false;
  std::thread([&] {
    sched_param param{};
    param.sched_priority = 1;
    allowed = ::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
  }).join();
  return allowed;
}

inline std::uint64_t threadCpuNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
}

// Runs on the CPU without blocking for `nanoseconds` of the thread's CPU time.
inline void burnCpu(std::uint64_t nanoseconds) {
  const std::uint64_t end = threadCpuNanoseconds() + nanoseconds;
  while (threadCpuNanoseconds() < end) {
  }
}

}  // namespace testsupport
