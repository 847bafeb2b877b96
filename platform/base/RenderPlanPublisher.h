#pragma once
// Hands an immutable plan (what the render thread reads: a graph's order of
// units, routing, a snapshot of settings) from the main thread to the render
// thread without locks.
//
// Thread rules:
// - One publishing thread (the main thread) calls publish, waitUntilAcknowledged,
//   collect and the destructor. A plan is never changed once published: copy
//   it, change the copy, publish the copy whole.
// - The render thread calls acquire() once at the start of each period and
//   reads only the plan it returns until its next acquire(). acquire() is one
//   atomic load and one atomic store: it never blocks, locks, allocates or frees.
// - Retired plans (older than the one the render thread has acknowledged) are
//   freed on the publishing thread, in publish() and collect(), never on the
//   render thread.
// - While no render thread runs, nothing acknowledges: the owner calls
//   renderStopped() so that retired plans are still freed.
// - Destroy the publisher only once the render thread no longer calls acquire().

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>

namespace base {

template <typename Plan>
class RenderPlanPublisher {
 public:
  RenderPlanPublisher() = default;
  RenderPlanPublisher(const RenderPlanPublisher&) = delete;
  RenderPlanPublisher& operator=(const RenderPlanPublisher&) = delete;

  // Publishing thread. Makes `plan` the one the render thread takes at its next
  // period, with one atomic swap, and frees plans it no longer reads. Returns
  // the plan's generation (1, 2, ...) for waitUntilAcknowledged.
  std::uint64_t publish(std::unique_ptr<const Plan> plan) {
    auto node = std::make_unique<Node>(Node{std::move(plan), ++published_});
    latest_.store(node.get(), std::memory_order_release);
    live_.push_back(std::move(node));
    collect();
    return published_;
  }

  // Publishing thread. True once the render thread has taken `generation` (or a
  // later one) before `timeout` passes; false when it has not, for example
  // because no render thread runs.
  bool waitUntilAcknowledged(std::uint64_t generation, std::chrono::nanoseconds timeout) {
    return waitUntilAcknowledged(generation, timeout, [] { return true; });
  }
  // The same, giving up (false) as soon as `rendering` answers false: a render
  // thread that has ended acknowledges nothing.
  template <typename Rendering>
  bool waitUntilAcknowledged(std::uint64_t generation, std::chrono::nanoseconds timeout, Rendering rendering) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polled: the render thread must not make the system call a wake would cost.
    while (acknowledged() < generation) {
      if (!rendering() || std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    collect();
    return true;
  }

  // Publishing thread. Frees every plan the render thread can no longer read.
  // Returns the number of plans still held.
  std::size_t collect() {
    const std::uint64_t acked = acknowledged();
    while (live_.size() > 1 && live_.front()->generation < acked) live_.pop_front();
    return live_.size();
  }

  // Publishing thread, only while no render thread calls acquire() (before it
  // starts, after it has stopped): takes the newest plan as read and frees the
  // rest, so plans published while nothing renders do not pile up.
  void renderStopped() {
    acknowledged_.store(published_, std::memory_order_release);
    collect();
  }

  // Any thread. The last generation the render thread took; 0 before its first.
  std::uint64_t acknowledged() const { return acknowledged_.load(std::memory_order_acquire); }

  // Render thread, at the start of a period: the newest published plan (null
  // before the first publish). Acknowledges it to the publisher.
  const Plan* acquire() {
    const Node* node = latest_.load(std::memory_order_acquire);
    if (node == nullptr) return nullptr;
    if (node->generation != taken_) {
      taken_ = node->generation;
      acknowledged_.store(taken_, std::memory_order_release);
    }
    return node->plan.get();
  }

 private:
  struct Node {
    std::unique_ptr<const Plan> plan;
    std::uint64_t generation;
  };
  // Publishing thread only: every plan the render thread may still read, oldest first.
  std::deque<std::unique_ptr<Node>> live_;
  std::uint64_t published_ = 0;
  std::atomic<const Node*> latest_{nullptr};
  alignas(64) std::atomic<std::uint64_t> acknowledged_{0};
  std::uint64_t taken_ = 0;  // render thread only
};

}  // namespace base
