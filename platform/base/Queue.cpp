/*
 * Turns an asynchronous post into a blocking call, carrying the task's completion or exception
 * back through a promise.
 */
#include "platform/base/Queue.h"

#include <exception>
#include <future>

namespace base {

void runAndWait(Queue& queue, Task task) {
  std::promise<void> done;
  auto finished = done.get_future();
  queue.async([&] {
    try {
      task();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  finished.get();
}

}  // namespace base
