#pragma once
// The main queue: work for the main thread. In the application Qt's event loop
// drains it (through the wake handler); tests pump it by hand with runPending/runUntil.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/base/Queue.h"

namespace base {

class MainQueue final : public Queue {
 public:
  static MainQueue& shared();

  // The thread that started the process is the main thread.
  static bool isMainThread();

  void async(Task task) override;
  void sync(Task task) override;
  bool isCurrent() const override { return isMainThread(); }

  // Runs what is queued now (not what those tasks queue in turn), in order.
  // Main thread only. Returns the number of tasks run. A task that throws is
  // reported (see Diagnostics.h) and the tasks behind it still run.
  std::size_t runPending();
  // Runs tasks as they arrive until `done` answers true or the timeout passes.
  // Main thread only. Returns the last answer of `done`.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // Called from any thread each time work is queued; the application uses it to
  // wake its event loop. Clearing it (null) waits for a call in progress. The
  // handler must not queue work itself.
  void setWakeHandler(Task handler);

 private:
  MainQueue() = default;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Task> tasks_;
  std::mutex wakeMutex_;
  Task wake_;
};

}  // namespace base
