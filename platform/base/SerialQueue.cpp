#include "platform/base/SerialQueue.h"

#include <pthread.h>


namespace base {

SerialQueue::SerialQueue(std::string name, Priority) : name_(std::move(name)) {
  {
    // Held until thread_ is assigned, so the worker never reads it half-written.
    std::lock_guard lock(mutex_);
    thread_ = std::thread([this] { run(); });
  }
  // Thread names are limited to 15 characters; the tail is the telling part.
  const std::string shortName = name_.size() > 15 ? name_.substr(name_.size() - 15) : name_;
  pthread_setname_np(thread_.native_handle(), shortName.c_str());
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // destroyed by its own task: nothing left to wait for
  } else {
    thread_.join();
  }
}

void SerialQueue::async(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void SerialQueue::sync(Task task) {
  if (isCurrent()) {
    task();
    return;
  }
  runAndWait(*this, std::move(task));
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::run() {
  { std::lock_guard lock(mutex_); }
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopping, and everything queued has run
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace base
