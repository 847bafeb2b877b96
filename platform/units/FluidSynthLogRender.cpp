// FluidSynth's log function, called on whichever thread logs, the render
// thread included: no lock, no allocation, no write.
#include <cstring>

#include "platform/base/HostClock.h"
#include "platform/units/FluidSynthLog.h"

namespace units {

bool FluidSynthLog::admit() {
  constexpr std::uint64_t kWindow = 1'000'000'000;  // ns
  const std::uint64_t now = base::hostTimeNow();
  std::uint64_t start = windowStart_.load(std::memory_order_relaxed);
  // Two threads rolling the window at once may let a message or two more through.
  if (now - start >= kWindow && windowStart_.compare_exchange_strong(start, now, std::memory_order_relaxed))
    sentInWindow_.store(0, std::memory_order_relaxed);
  return sentInWindow_.fetch_add(1, std::memory_order_relaxed) < kMessagesPerSecond;
}

void FluidSynthLog::toRing(int level, const char* message, void* user) {
  auto* log = static_cast<FluidSynthLog*>(user);
  if (!log->admit()) {
    log->leftOut_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  Message m;
  m.level = level;
  std::strncpy(m.text, message ? message : "", sizeof m.text - 1);
  log->signal_.send(m);
}

}  // namespace units
