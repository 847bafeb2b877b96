// Runs on the render thread: no allocation, no lock, no log.
#include "platform/base/RenderYield.h"

#include <sys/resource.h>
#include <time.h>

#include <cerrno>

namespace base {
namespace {

// The calling thread's voluntary context switches (each one a block) and CPU time.
bool threadUsage(long* switches, std::uint64_t* cpu) {
  rusage usage{};
  if (::getrusage(RUSAGE_THREAD, &usage) != 0) return false;
  auto nanos = [](const timeval& t) {
    return std::uint64_t(t.tv_sec) * 1'000'000'000u + std::uint64_t(t.tv_usec) * 1000u;
  };
  *switches = usage.ru_nvcsw;
  *cpu = nanos(usage.ru_utime) + nanos(usage.ru_stime);
  return true;
}

}  // namespace

void RenderYield::restart(long switches, std::uint64_t cpu) noexcept {
  voluntarySwitches_ = switches;
  cpuAtBlock_ = cpu;
  periods_ = 0;
}

void RenderYield::afterPeriod() noexcept {
  long switches = 0;
  std::uint64_t cpu = 0;
  if (!threadUsage(&switches, &cpu)) return;
  if (switches != voluntarySwitches_) {
    restart(switches, cpu);
    return;
  }
  if (++periods_ < kMaxPeriods && cpu - cpuAtBlock_ < kMaxCpuNanoseconds) return;
  // A sleep blocks, unlike sched_yield, which the kernel does not count as a pause.
  timespec pause{0, kPauseNanoseconds};
  while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, &pause) == EINTR) {
  }
  if (threadUsage(&switches, &cpu)) restart(switches, cpu);
}

}  // namespace base
