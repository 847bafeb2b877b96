#include "platform/base/RealtimeOverrun.h"

#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/base/Diagnostics.h"
#include "platform/base/MainQueue.h"
#include "platform/base/RealtimeSignal.h"

namespace base {
namespace {

constexpr std::size_t kSlots = 16;
// A thread that ran over without having been registered (one a library made).
constexpr unsigned kUnregistered = 1u << kSlots;

struct Slot {
  std::atomic<pid_t> tid{0};
  char role[48] = {};  // written before `tid` is published, never changed after
};

std::array<Slot, kSlots> slots;
std::mutex registerMutex;  // registration only, never the signal handler
std::atomic<unsigned> putBack{0};  // slots put back to normal scheduling and not yet reported
std::atomic<RealtimeWakeup*> wakeup{nullptr};
// The limits last set: the kernel raises the soft limit by a second at each
// SIGXCPU, and the handler puts it back for the next overrun.
std::atomic<bool> limitSet{false};
std::atomic<rlim_t> softLimit{RLIM_INFINITY};
std::atomic<rlim_t> hardLimit{RLIM_INFINITY};

std::mutex handlerMutex;
std::function<void(const std::string&)> overrunHandler;

bool isRealtime(int policy) {
  policy &= ~SCHED_RESET_ON_FORK;
  return policy == SCHED_FIFO || policy == SCHED_RR;
}

// Async-signal-safe: two system calls. `tid` 0 is the calling thread.
bool putBackToNormal(pid_t tid) {
  const int policy = ::sched_getscheduler(tid);
  if (policy < 0 || !isRealtime(policy)) return false;
  sched_param normal{};
  return ::sched_setscheduler(tid, SCHED_OTHER | SCHED_RESET_ON_FORK, &normal) == 0;
}

void onCpuLimit(int) {
  const int savedErrno = errno;
  // The kernel sends SIGXCPU to the process, normally on the thread that ran over.
  unsigned done = 0;
  if (putBackToNormal(0)) {
    const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
    done = kUnregistered;
    for (std::size_t i = 0; i < kSlots; ++i)
      if (slots[i].tid.load(std::memory_order_acquire) == self) done = 1u << i;
  } else {
    // Delivered elsewhere (the thread that ran over blocks SIGXCPU): every
    // registered thread still on real-time scheduling goes back.
    for (std::size_t i = 0; i < kSlots; ++i) {
      const pid_t tid = slots[i].tid.load(std::memory_order_acquire);
      if (tid != 0 && putBackToNormal(tid)) done |= 1u << i;
    }
  }
  if (limitSet.load(std::memory_order_acquire)) {
    const rlimit limit{softLimit.load(std::memory_order_relaxed), hardLimit.load(std::memory_order_relaxed)};
    ::setrlimit(RLIMIT_RTTIME, &limit);
  }
  if (done != 0) {
    putBack.fetch_or(done, std::memory_order_acq_rel);
    if (RealtimeWakeup* w = wakeup.load(std::memory_order_acquire)) w->wake();
  }
  errno = savedErrno;
}

// On the main queue.
void reportPutBack() {
  const unsigned done = putBack.exchange(0, std::memory_order_acq_rel);
  for (std::size_t i = 0; i <= kSlots; ++i) {
    if ((done & (1u << i)) == 0) continue;
    const std::string role = i < kSlots ? std::string(slots[i].role) : std::string("a real-time");
    reportDiagnostic(2, role + " thread: ran past its real-time CPU limit without blocking; now on normal scheduling");
    std::function<void(const std::string&)> handler;
    {
      std::lock_guard lock(handlerMutex);
      handler = overrunHandler;
    }
    if (handler) handler(role);
  }
}

void installOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Made once and kept for the rest of the run: the signal handler may use it at any time.
    wakeup.store(new RealtimeWakeup(MainQueue::shared(), reportPutBack), std::memory_order_release);
    struct sigaction current {};
    if (::sigaction(SIGXCPU, nullptr, &current) != 0) return;
    const bool isDefault = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
    if (!isDefault) return;  // the program handles SIGXCPU itself
    struct sigaction action {};
    action.sa_handler = onCpuLimit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXCPU, &action, nullptr);
  });
}

}  // namespace

rlimit realtimeCpuLimit(rlimit current, rlim_t hardCap) {
  rlimit next = current;
  if (hardCap != RLIM_INFINITY && (next.rlim_max == RLIM_INFINITY || next.rlim_max > hardCap)) next.rlim_max = hardCap;
  if (next.rlim_max != RLIM_INFINITY) next.rlim_cur = std::min(next.rlim_cur, next.rlim_max / 2);
  return next;
}

void prepareRealtimeCpuLimit(rlim_t hardCap) {
  installOnce();
  rlimit limit{};
  if (::getrlimit(RLIMIT_RTTIME, &limit) != 0) return;
  const rlimit next = realtimeCpuLimit(limit, hardCap);
  std::lock_guard lock(registerMutex);
  if ((next.rlim_cur != limit.rlim_cur || next.rlim_max != limit.rlim_max) && ::setrlimit(RLIMIT_RTTIME, &next) != 0)
    return;
  if (next.rlim_cur == RLIM_INFINITY) return;
  softLimit.store(next.rlim_cur, std::memory_order_relaxed);
  hardLimit.store(next.rlim_max, std::memory_order_relaxed);
  limitSet.store(true, std::memory_order_release);
}

void registerRealtimeThread(const std::string& role) {
  const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
  std::lock_guard lock(registerMutex);
  Slot* free = nullptr;
  for (Slot& slot : slots) {
    if (slot.tid.load(std::memory_order_relaxed) == 0) {
      if (!free) free = &slot;
    } else if (role.compare(0, sizeof slot.role - 1, slot.role) == 0) {
      slot.tid.store(self, std::memory_order_release);  // the role's thread now
      return;
    }
  }
  if (!free) return;
  const std::size_t length = std::min(role.size(), sizeof free->role - 1);
  std::memcpy(free->role, role.data(), length);
  free->role[length] = '\0';
  free->tid.store(self, std::memory_order_release);
}

void setRealtimeOverrunHandler(std::function<void(const std::string& role)> handler) {
  installOnce();
  std::lock_guard lock(handlerMutex);
  overrunHandler = std::move(handler);
}

}  // namespace base
