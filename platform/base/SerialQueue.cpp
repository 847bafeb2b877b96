#include "platform/base/SerialQueue.h"

#include <pthread.h>

#include "platform/base/Diagnostics.h"

namespace base {

// Shared with the worker: a queue destroyed by its own task leaves the worker
// everything it still uses.
struct SerialQueue::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> tasks;
  bool stopping = false;
  std::string name;
};

SerialQueue::SerialQueue(std::string name, Priority) : name_(std::move(name)), state_(std::make_shared<State>()) {
  state_->name = name_;
  {
    // Held until thread_ is assigned, so the worker never reads it half-written.
    std::lock_guard lock(state_->mutex);
    thread_ = std::thread([state = state_] { run(*state); });
  }
  // Thread names are limited to 15 characters; the tail is the telling part.
  const std::string shortName = name_.size() > 15 ? name_.substr(name_.size() - 15) : name_;
  pthread_setname_np(thread_.native_handle(), shortName.c_str());
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // destroyed by its own task: the worker drains the rest on its own
  } else {
    thread_.join();
  }
}

void SerialQueue::async(Task task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

void SerialQueue::sync(Task task) {
  if (isCurrent()) {
    task();
    return;
  }
  runAndWait(*this, std::move(task));
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::run(State& state) {
  { std::lock_guard lock(state.mutex); }
  for (;;) {
    Task task;
    {
      std::unique_lock lock(state.mutex);
      state.wake.wait(lock, [&] { return state.stopping || !state.tasks.empty(); });
      if (state.tasks.empty()) return;  // stopping, and everything queued has run
      task = std::move(state.tasks.front());
      state.tasks.pop_front();
    }
    // A throwing task loses only itself; left to unwind, it would end the program.
    try {
      task();
    } catch (...) {
      reportCurrentException("a task on the serial queue \"" + state.name + "\"");
    }
  }
}

}  // namespace base
