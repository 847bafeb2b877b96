#pragma once
// A bounded lock-free ring for exactly one producer and one consumer.
//
// Thread rules: push() from one producer thread, pop() from one consumer
// thread (either may be the render thread). Neither blocks, locks or
// allocates after construction: a full ring refuses the push, an empty one
// answers false. Items come out in the order they went in. Cheaper than
// MpscRing when there is only one writer; use MpscRing when there may be more.

#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace base {

template <typename T>
class SpscRing {
  static_assert(std::is_trivially_copyable_v<T>, "ring items are copied without locks");

 public:
  // Capacity is rounded up to a power of two (at least 2).
  explicit SpscRing(std::size_t capacity) {
    std::size_t n = 2;
    while (n < capacity) n <<= 1;
    items_ = std::make_unique<T[]>(n);
    mask_ = n - 1;
  }
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  // The producer. False when full.
  bool push(const T& item) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head - tailSeen_ > mask_) {
      tailSeen_ = tail_.load(std::memory_order_acquire);
      if (head - tailSeen_ > mask_) return false;
    }
    items_[head & mask_] = item;
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  // The consumer. False when empty.
  bool pop(T& item) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == headSeen_) {
      headSeen_ = head_.load(std::memory_order_acquire);
      if (tail == headSeen_) return false;
    }
    item = items_[tail & mask_];
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  std::size_t capacity() const { return mask_ + 1; }

 private:
  std::unique_ptr<T[]> items_;
  std::size_t mask_ = 0;
  // Each side keeps its own copy of the other's index and reloads it only when
  // the ring looks full (or empty), so the hot path touches one shared line.
  alignas(64) std::atomic<std::size_t> head_{0};  // written by the producer
  std::size_t tailSeen_ = 0;                      // producer's copy of tail_
  alignas(64) std::atomic<std::size_t> tail_{0};  // written by the consumer
  std::size_t headSeen_ = 0;                      // consumer's copy of head_
};

}  // namespace base
