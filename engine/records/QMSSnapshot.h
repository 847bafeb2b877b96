#pragma once
// The latest immutable copy of something the main thread owns, for threads
// that must not read the original (see the rule in QMSObject.h): the main
// thread publishes a whole new value after each change; readers take the one
// current when they read and keep it as long as they hold it.

#include <atomic>
#include <memory>

template <class T>
class QMSSnapshot {
 public:
  // Main thread. The value must never change once published.
  void publish(std::shared_ptr<const T> value) { current_.store(std::move(value), std::memory_order_release); }
  // Any thread but the render thread (a reader may hold the last reference to
  // an older value and free it). Null before the first publication.
  std::shared_ptr<const T> read() const { return current_.load(std::memory_order_acquire); }

 private:
  std::atomic<std::shared_ptr<const T>> current_;
};
