#pragma once
// Small messages from the render thread (or the MIDI receive thread) to a
// queue, normally the main queue, without locking or allocating on the sending side.
//
// Thread rules:
// - send() from any thread, the render thread included: it copies the message
//   into a lock-free ring and, at most once per delivery, writes a non-blocking
//   eventfd. It never locks, allocates or blocks. A full ring drops the message
//   and counts it.
// - A watcher thread of the signal's own waits on the eventfd and posts one
//   delivery to the target queue; the delivery hands every waiting message to
//   the handler on that queue, each sender's messages in the order it sent them.
// - The destructor (on any thread, but not from inside the handler) waits for a
//   delivery in flight; once it returns the handler is never called again.
//   Destroy the signal only once no thread sends to it.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include "platform/base/MainQueue.h"
#include "platform/base/MpscRing.h"

namespace base {

// The part that does not depend on the message type: the eventfd, the watcher
// and the delivery on the target queue.
class RealtimeWakeup {
 public:
  // `deliver` runs on `queue` after wakes (several wakes may share one delivery).
  RealtimeWakeup(Queue& queue, std::function<void()> deliver);
  ~RealtimeWakeup();
  RealtimeWakeup(const RealtimeWakeup&) = delete;
  RealtimeWakeup& operator=(const RealtimeWakeup&) = delete;

  // Any thread, the render thread included: lock-free, no allocation.
  void wake() noexcept;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread watcher_;
};

template <typename Message>
class RealtimeSignal {
 public:
  using Handler = std::function<void(const Message&)>;

  RealtimeSignal(std::size_t capacity, Handler handler, Queue& queue = MainQueue::shared())
      : ring_(capacity), handler_(std::move(handler)), wakeup_(queue, [this] { drain(); }) {}

  // Any thread. False (and counted) when the ring is full.
  bool send(const Message& message) noexcept {
    if (!ring_.push(message)) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    wakeup_.wake();
    return true;
  }

  std::size_t droppedCount() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  void drain() {
    Message message;
    while (ring_.pop(message)) handler_(message);
  }

  MpscRing<Message> ring_;
  Handler handler_;
  std::atomic<std::size_t> dropped_{0};
  RealtimeWakeup wakeup_;  // last: stopped before the ring and the handler go
};

}  // namespace base
