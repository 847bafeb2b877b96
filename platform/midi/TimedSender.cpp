/*
 * One thread sleeps until the earliest queued item is due, runs it and looks again, while at and
 * the destructor change the shared state under the mutex and wake it.
 */
#include "platform/midi/TimedSender.h"

#include <chrono>

#include "platform/base/HostClock.h"
#include "platform/base/RealtimeThread.h"

namespace midi {

TimedSender::TimedSender() : thread_([this] { run(); }) {}

TimedSender::~TimedSender() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void TimedSender::at(std::uint64_t hostTime, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    items_.push({hostTime, nextOrder_++, std::move(task)});
  }
  wake_.notify_all();
}

std::size_t TimedSender::pending() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

void TimedSender::run() {
  // Beside the clock's own timer thread, below the audio render thread.
  base::promoteCurrentThreadToRealtime("MIDI send", 65);
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (items_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const std::uint64_t now = base::hostTimeNow();
    const std::uint64_t due = items_.top().time;
    if (due > now) {
      // A new item or a stop ends this wait early, so the loop reads the top of the queue afresh.
      wake_.wait_for(lock, std::chrono::nanoseconds(base::hostTicksToNanos(due - now)));
      continue;
    }
    // top() is const; moving out the task alone leaves time and order intact for the comparisons
    // in pop.
    auto task = std::move(const_cast<Item&>(items_.top()).task);
    items_.pop();
    // Unlocked, so a task can itself call at.
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace midi
