#pragma once
// The latest immutable copy of something the main thread owns, for threads
// that must not read the original (see the rule in QMSObject.h): the main
// thread publishes a whole new value after each change; readers take the one
// current when they read and keep it as long as they hold it.
//
// A mutex held only for the pointer copy, not std::atomic<std::shared_ptr>:
// libstdc++ 12's atomic load gives its internal lock back with relaxed order,
// which races with the next store.

#include <memory>
#include <mutex>
#include <utility>

template <class T>
class QMSSnapshot {
 public:
  // Main thread. The value must never change once published. The previous
  // value is let go outside the lock.
  void publish(std::shared_ptr<const T> value) {
    std::shared_ptr<const T> previous;
    {
      std::lock_guard lock(mutex_);
      previous = std::exchange(current_, std::move(value));
    }
  }
  // Any thread but the render thread (it takes a lock, and a reader may hold
  // the last reference to an older value and free it). Null before the first
  // publication.
  std::shared_ptr<const T> read() const {
    std::lock_guard lock(mutex_);
    return current_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const T> current_;
};
