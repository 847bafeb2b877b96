#pragma once
// A bounded lock-free ring for many producers and one consumer.
//
// Thread rules: push() from any number of threads at once; pop() from one
// consumer thread only (typically the render thread). Neither side blocks,
// locks or allocates after construction: a full ring refuses the push, an
// empty one answers false. Each producer's items come out in the order it
// pushed them. T is copied in and out, so it should be small and trivially
// copyable (an event, a message, a pointer).
//
// Each cell carries a sequence number, so a producer claims a cell with one
// compare-and-swap and the consumer sees a cell only once it is fully written.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace base {

template <typename T>
class MpscRing {
  static_assert(std::is_trivially_copyable_v<T>, "ring items are copied without locks");

 public:
  // Capacity is rounded up to a power of two (at least 2).
  explicit MpscRing(std::size_t capacity) {
    std::size_t n = 2;
    while (n < capacity) n <<= 1;
    cells_ = std::make_unique<Cell[]>(n);
    for (std::size_t i = 0; i < n; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
    mask_ = n - 1;
  }
  MpscRing(const MpscRing&) = delete;
  MpscRing& operator=(const MpscRing&) = delete;

  // Any thread. False when the ring is full.
  bool push(const T& item) {
    std::size_t pos = head_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells_[pos & mask_];
      const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
      const auto diff = static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(pos);
      if (diff == 0) {
        if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          cell.item = item;
          cell.sequence.store(pos + 1, std::memory_order_release);
          return true;
        }
      } else if (diff < 0) {
        return false;  // full: the consumer has not freed this cell yet
      } else {
        pos = head_.load(std::memory_order_relaxed);  // another producer took it
      }
    }
  }

  // The one consumer. False when empty (or when the next cell is claimed but
  // not yet written; it shows up on a later call).
  bool pop(T& item) {
    const std::size_t pos = tail_.load(std::memory_order_relaxed);
    Cell& cell = cells_[pos & mask_];
    const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
    if (static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(pos + 1) < 0) return false;
    item = cell.item;
    tail_.store(pos + 1, std::memory_order_relaxed);
    cell.sequence.store(pos + mask_ + 1, std::memory_order_release);
    return true;
  }

  std::size_t capacity() const { return mask_ + 1; }

 private:
  struct Cell {
    std::atomic<std::size_t> sequence;
    T item;
  };
  std::unique_ptr<Cell[]> cells_;
  std::size_t mask_ = 0;
  alignas(64) std::atomic<std::size_t> head_{0};  // next cell to claim
  alignas(64) std::atomic<std::size_t> tail_{0};  // next cell to read
};

}  // namespace base
