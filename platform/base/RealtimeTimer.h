#pragma once
// A repeating timer with a thread of its own that asks for real-time
// scheduling, for work that must keep time under load (MIDI clock). The
// handler runs on that thread, one fire at a time.
//
// A fire that falls due while the thread was held up (a stall, a slow handler)
// is dropped, not caught up: after a stall the next fire comes at once and the
// schedule goes on from there.
//
// suspend() and cancel() are synchronous: once they return the handler is not
// running (unless called from inside the handler) and does not run again until
// resume() or arm() (suspend) or ever (cancel). Any thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace base {

class RealtimeTimer {
 public:
  using Nanos = std::chrono::nanoseconds;

  // `role` and `priority` as promoteCurrentThreadToRealtime takes them. The
  // timer is disarmed until arm().
  RealtimeTimer(std::string role, int priority, std::function<void()> handler);
  ~RealtimeTimer();
  RealtimeTimer(const RealtimeTimer&) = delete;
  RealtimeTimer& operator=(const RealtimeTimer&) = delete;

  // (Re)starts the schedule: a fire now, then one every `interval`. A
  // suspended timer stays suspended and keeps the new schedule for resume().
  void arm(Nanos interval);
  void suspend();
  // Fires now, then every interval.
  void resume();
  void cancel();

  bool isSuspended() const;
  // Fires that were dropped because their time had passed (diagnostics).
  std::uint64_t droppedFires() const;

 private:
  void run();
  bool inHandler() const { return running_ && runner_ == std::this_thread::get_id(); }
  void waitForHandler(std::unique_lock<std::mutex>& lock);

  const std::string role_;
  const int priority_;
  const std::function<void()> handler_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool suspended_ = false;
  bool cancelled_ = false;
  bool running_ = false;
  std::thread::id runner_;
  Nanos interval_{0};
  std::chrono::steady_clock::time_point next_;
  std::uint64_t dropped_ = 0;
  std::thread thread_;
};

}  // namespace base
