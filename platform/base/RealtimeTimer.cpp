#include "platform/base/RealtimeTimer.h"

#include "platform/base/Diagnostics.h"
#include "platform/base/RealtimeThread.h"

namespace base {

RealtimeTimer::RealtimeTimer(std::string role, int priority, std::function<void()> handler)
    : role_(std::move(role)), priority_(priority), handler_(std::move(handler)), thread_([this] { run(); }) {}

RealtimeTimer::~RealtimeTimer() {
  cancel();
  if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  else thread_.join();
}

void RealtimeTimer::arm(Nanos interval) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return;
  interval_ = std::max(interval, Nanos(1));
  next_ = std::chrono::steady_clock::now();
  armed_ = true;
  changed_.notify_all();
}

void RealtimeTimer::suspend() {
  std::unique_lock lock(mutex_);
  suspended_ = true;
  changed_.notify_all();
  waitForHandler(lock);
}

void RealtimeTimer::resume() {
  std::lock_guard lock(mutex_);
  if (!suspended_) return;
  suspended_ = false;
  next_ = std::chrono::steady_clock::now();
  changed_.notify_all();
}

void RealtimeTimer::cancel() {
  std::unique_lock lock(mutex_);
  cancelled_ = true;
  changed_.notify_all();
  waitForHandler(lock);
}

void RealtimeTimer::waitForHandler(std::unique_lock<std::mutex>& lock) {
  // From inside the handler there is nothing to wait for: it returns to us.
  changed_.wait(lock, [&] { return !running_ || inHandler(); });
}

bool RealtimeTimer::isSuspended() const {
  std::lock_guard lock(mutex_);
  return suspended_;
}

std::uint64_t RealtimeTimer::droppedFires() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void RealtimeTimer::run() {
  promoteCurrentThreadToRealtime(role_, priority_);
  std::unique_lock lock(mutex_);
  while (!cancelled_) {
    if (!armed_ || suspended_) {
      changed_.wait(lock);
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) {
      changed_.wait_until(lock, next_);
      continue;
    }
    // The times that passed while the thread was held up are dropped whole.
    const auto late = now - next_;
    const auto missed = late / interval_;
    dropped_ += static_cast<std::uint64_t>(missed);
    next_ += interval_ * (missed + 1);
    running_ = true;
    runner_ = std::this_thread::get_id();
    lock.unlock();
    // A handler that throws must not end the thread with `running_` set, or a
    // cancel would wait forever.
    try {
      handler_();
    } catch (...) {
      reportCurrentException(role_ + " timer");
    }
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
}

}  // namespace base
