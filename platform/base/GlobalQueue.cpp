#include "platform/base/GlobalQueue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/Diagnostics.h"

namespace base {
namespace {

class ThreadPool {
 public:
  ThreadPool() {
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    for (unsigned i = 0; i < n; ++i) {
      workers_.emplace_back([this] { run(); });
    }
  }
  // The pool lives for the whole process; its workers are detached at exit.
  ~ThreadPool() {
    for (auto& w : workers_) w.detach();
  }

  void push(Task task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

  bool isWorker() const {
    std::lock_guard lock(mutex_);
    const auto id = std::this_thread::get_id();
    return std::any_of(ids_.begin(), ids_.end(), [&](auto w) { return w == id; });
  }

 private:
  void run() {
    {
      std::lock_guard lock(mutex_);
      ids_.push_back(std::this_thread::get_id());
    }
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // A throwing task loses only itself; left to unwind, it would end the program.
      try {
        task();
      } catch (...) {
        reportCurrentException("a task on a global queue");
      }
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  std::vector<std::thread> workers_;
  std::vector<std::thread::id> ids_;
};

ThreadPool& pool() {
  // Leaked on purpose: tasks may still be running while static objects are destroyed.
  static ThreadPool* p = new ThreadPool;
  return *p;
}

class GlobalQueue final : public Queue {
 public:
  void async(Task task) override { pool().push(std::move(task)); }
  void sync(Task task) override {
    if (isCurrent()) {
      task();
      return;
    }
    runAndWait(*this, std::move(task));
  }
  bool isCurrent() const override { return pool().isWorker(); }
};

}  // namespace

Queue& globalQueue(Priority priority) {
  // Never destroyed, like the pool: timers nobody cancels at quit still post here.
  static GlobalQueue* queues = new GlobalQueue[5];
  return queues[static_cast<int>(priority)];
}

}  // namespace base
