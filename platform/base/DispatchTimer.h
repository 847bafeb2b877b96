#pragma once
// A repeating timer whose handler runs on a given queue.
//
// cancel() is synchronous: once it returns, the handler is not running (unless
// cancel was called from inside the handler itself) and never runs again.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/Queue.h"

namespace base {

class DispatchTimer {
 public:
  using Nanos = std::chrono::nanoseconds;

  // The first fire comes one interval after start(). `leeway` is how late a fire
  // may come; it lets the timer thread sleep in coarser steps.
  DispatchTimer(Queue& queue, Nanos interval, Nanos leeway, Task handler);
  ~DispatchTimer();
  DispatchTimer(const DispatchTimer&) = delete;
  DispatchTimer& operator=(const DispatchTimer&) = delete;

  void start();
  void cancel();
  bool isCancelled() const;

 private:
  struct State;
  void tick();

  Queue& queue_;
  Nanos interval_;
  Nanos leeway_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace base
