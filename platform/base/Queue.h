#pragma once
// Dispatch queues: the main queue, named serial queues and the global pool share
// this interface, so code that delivers work takes "a queue" without caring which.

#include <functional>

namespace base {

using Task = std::function<void()>;

class Queue {
 public:
  virtual ~Queue() = default;
  // Runs `task` later on this queue. Safe from any thread.
  virtual void async(Task task) = 0;
  // Runs `task` on this queue and returns when it has run. Runs it at once when
  // the caller is already on this queue, so it never deadlocks on itself.
  virtual void sync(Task task) = 0;
  // True when the calling thread is running this queue's work.
  virtual bool isCurrent() const = 0;
};

enum class Priority { Background, Utility, Default, UserInitiated, UserInteractive };

}  // namespace base
