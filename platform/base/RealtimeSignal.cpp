#include "platform/base/RealtimeSignal.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "platform/base/Diagnostics.h"

namespace base {

// Shared with deliveries still queued: they find `closed` set and do nothing.
struct RealtimeWakeup::State {
  int fd = -1;
  std::atomic<bool> armed{false};  // a wake is on its way and not yet delivered
  std::atomic<bool> stopping{false};
  std::mutex deliverMutex;  // never taken by a sender
  bool closed = false;
  std::function<void()> deliver;

  ~State() {
    if (fd >= 0) ::close(fd);
  }

  void runDelivery() {
    std::lock_guard lock(deliverMutex);
    if (closed) return;
    // Disarmed before the ring is read: a message sent from here on wakes again.
    // The exchange pairs with the sender's, so every message sent before it is seen.
    armed.exchange(false, std::memory_order_acq_rel);
    try {
      deliver();
    } catch (...) {
      reportCurrentException("a real-time signal's handler");
    }
  }
};

RealtimeWakeup::RealtimeWakeup(Queue& queue, std::function<void()> deliver) : state_(std::make_shared<State>()) {
  state_->fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (state_->fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  state_->deliver = std::move(deliver);
  watcher_ = std::thread([state = state_, &queue] {
    pollfd p{state->fd, POLLIN, 0};
    for (;;) {
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
      std::uint64_t count;
      while (::read(state->fd, &count, sizeof count) < 0 && errno == EINTR) {
      }
      if (state->stopping.load(std::memory_order_acquire)) return;
      queue.async([state] { state->runDelivery(); });
    }
  });
  pthread_setname_np(watcher_.native_handle(), "rt-signal");
}

RealtimeWakeup::~RealtimeWakeup() {
  state_->stopping.store(true, std::memory_order_release);
  const std::uint64_t one = 1;
  while (::write(state_->fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  watcher_.join();
  std::lock_guard lock(state_->deliverMutex);
  state_->closed = true;
}

void RealtimeWakeup::wake() noexcept {
  if (state_->armed.exchange(true, std::memory_order_acq_rel)) return;  // a delivery is already due
  const std::uint64_t one = 1;
  // Non-blocking: a full counter already means a wake is pending.
  while (::write(state_->fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace base
