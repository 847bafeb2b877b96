#include "platform/base/DispatchTimer.h"

namespace base {

struct DispatchTimer::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool cancelled = false;
  bool pending = false;  // a fire is queued or its handler is running
  int running = 0;
  std::thread::id runner;
  Task handler;
};

DispatchTimer::DispatchTimer(Queue& queue, Nanos interval, Nanos leeway, Task handler)
    : queue_(queue), interval_(std::max(interval, Nanos(1))), leeway_(leeway), state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
}

DispatchTimer::~DispatchTimer() {
  cancel();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
  }
}

void DispatchTimer::start() {
  std::lock_guard lock(state_->mutex);
  if (state_->started || state_->cancelled) return;
  state_->started = true;
  thread_ = std::thread([this, state = state_] {
    auto next = std::chrono::steady_clock::now() + interval_;
    std::unique_lock lock(state->mutex);
    while (!state->cancelled) {
      if (state->changed.wait_until(lock, next, [&] { return state->cancelled; })) break;
      next += interval_;
      // One fire at a time, from queuing until its handler returns: a slow queue
      // does not pile fires up, and on a concurrent queue the handler never runs
      // beside itself (so `runner` is the one thread running it).
      if (state->pending) continue;
      state->pending = true;
      lock.unlock();
      queue_.async([state] {
        std::unique_lock inner(state->mutex);
        if (state->cancelled) {
          state->pending = false;
          return;
        }
        ++state->running;
        state->runner = std::this_thread::get_id();
        inner.unlock();
        // Marked finished even when the handler throws, or a cancel would wait forever.
        struct Finished {
          State& state;
          ~Finished() {
            std::lock_guard done(state.mutex);
            --state.running;
            state.pending = false;
            state.changed.notify_all();
          }
        } finished{*state};
        state->handler();
      });
      lock.lock();
    }
  });
}

void DispatchTimer::cancel() {
  std::unique_lock lock(state_->mutex);
  state_->cancelled = true;
  state_->changed.notify_all();
  // Wait for a handler that is running elsewhere; from inside it, just return.
  state_->changed.wait(lock, [&] {
    return state_->running == 0 || state_->runner == std::this_thread::get_id();
  });
}

bool DispatchTimer::isCancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

}  // namespace base
