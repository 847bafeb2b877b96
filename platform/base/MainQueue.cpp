#include "platform/base/MainQueue.h"

#include <algorithm>
#include <future>
#include <thread>

namespace base {
namespace {
// Static initialisation runs on the thread that starts the process.
const std::thread::id kMainThreadId = std::this_thread::get_id();
}  // namespace

MainQueue& MainQueue::shared() {
  static MainQueue queue;
  return queue;
}

bool MainQueue::isMainThread() { return std::this_thread::get_id() == kMainThreadId; }

void MainQueue::async(Task task) {
  Task wake;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    wake = wake_;
  }
  arrived_.notify_all();
  if (wake) wake();
}

void MainQueue::sync(Task task) {
  if (isMainThread()) {
    task();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  async([&] {
    task();
    done.set_value();
  });
  finished.wait();
}

std::size_t MainQueue::runPending() {
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
  }
  for (auto& task : batch) task();
  return batch.size();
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
  std::lock_guard lock(mutex_);
  wake_ = std::move(handler);
}

}  // namespace base
