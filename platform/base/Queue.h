#pragma once
// Dispatch queues: the main queue, named serial queues and the global pool share
// this interface, so code that delivers work takes "a queue" without caring which.

#include <functional>

namespace base {

using Task = std::function<void()>;

class Queue {
 public:
  virtual ~Queue() = default;
  // Runs `task` later on this queue. Safe from any thread. A task that throws
  // is caught and reported (Diagnostics.h); the tasks behind it still run.
  virtual void async(Task task) = 0;
  // Runs `task` on this queue and returns when it has run. Runs it at once when
  // the caller is already on this queue, so it never deadlocks on itself. An
  // exception the task throws reaches the caller.
  virtual void sync(Task task) = 0;
  // True when the calling thread is running this queue's work.
  virtual bool isCurrent() const = 0;
};

// Queues `task` on `queue` and waits until it has run. An exception it throws
// reaches the caller instead of the queue. Not for use from that queue itself.
void runAndWait(Queue& queue, Task task);

enum class Priority { Background, Utility, Default, UserInitiated, UserInteractive };

}  // namespace base
