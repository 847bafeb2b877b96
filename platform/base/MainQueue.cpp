#include "platform/base/MainQueue.h"

#include <algorithm>
#include <thread>

#include "platform/base/Diagnostics.h"

namespace base {
namespace {
// Static initialisation runs on the thread that starts the process.
const std::thread::id kMainThreadId = std::this_thread::get_id();
}  // namespace

MainQueue& MainQueue::shared() {
  // Never destroyed: threads nobody stops at quit may still queue work while
  // the process's static objects go away.
  static MainQueue* queue = new MainQueue;
  return *queue;
}

bool MainQueue::isMainThread() { return std::this_thread::get_id() == kMainThreadId; }

void MainQueue::async(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  arrived_.notify_all();
  // Called under its own lock, so that clearing the handler waits for a wake in
  // flight: the application it posts to may be going away.
  std::lock_guard lock(wakeMutex_);
  if (wake_) wake_();
}

void MainQueue::sync(Task task) {
  if (isMainThread()) {
    task();
    return;
  }
  runAndWait(*this, std::move(task));
}

std::size_t MainQueue::runPending() {
  std::size_t count;
  {
    std::lock_guard lock(mutex_);
    count = tasks_.size();
  }
  // One at a time from the shared list: a task that runs a nested loop (a modal
  // dialog) leaves the tasks behind it to that loop in their order.
  std::size_t ran = 0;
  for (; ran < count; ++ran) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Caught here rather than by the caller: nothing would run the tasks behind
    // this one until something else is queued.
    try {
      task();
    } catch (...) {
      reportCurrentException("a task on the main queue");
    }
  }
  return ran;
}

bool MainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    runPending();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return done();
    // Wake for new work, or after a short slice: `done` may turn true through
    // another thread without anything being queued.
    const auto slice = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(2));
    std::unique_lock lock(mutex_);
    arrived_.wait_until(lock, slice, [&] { return !tasks_.empty(); });
  }
}

void MainQueue::setWakeHandler(Task handler) {
  std::lock_guard lock(wakeMutex_);
  wake_ = std::move(handler);
}

}  // namespace base
