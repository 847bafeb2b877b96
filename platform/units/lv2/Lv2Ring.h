#pragma once
// A single-producer, single-consumer ring of size-prefixed messages between
// the render thread and a plug-in's worker thread. Writes are all or nothing;
// neither side blocks, locks or allocates after construction.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace units::lv2 {

class Lv2Ring {
 public:
  // Capacity in bytes, rounded up to a power of two.
  explicit Lv2Ring(std::size_t capacity) {
    std::size_t size = 64;
    while (size < capacity) size <<= 1;
    buffer_ = std::make_unique<std::uint8_t[]>(size);
    mask_ = size - 1;
  }

  // Producer: one message of `size` bytes. False when it does not fit now.
  bool write(const void* data, std::uint32_t size) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    const std::size_t needed = sizeof(size) + size;
    if (needed > capacity() - (head - tail)) return false;
    copyIn(head, &size, sizeof(size));
    copyIn(head + sizeof(size), data, size);
    head_.store(head + needed, std::memory_order_release);
    return true;
  }

  // Consumer: the next message into `out` (up to `capacity` bytes). Answers its
  // size, or 0 when the ring is empty. A message larger than `capacity` is dropped.
  std::uint32_t read(void* out, std::uint32_t capacity) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t head = head_.load(std::memory_order_acquire);
    if (head == tail) return 0;
    std::uint32_t size = 0;
    copyOut(tail, &size, sizeof(size));
    if (size <= capacity) copyOut(tail + sizeof(size), out, size);
    tail_.store(tail + sizeof(size) + size, std::memory_order_release);
    return size <= capacity ? size : 0;
  }

  std::size_t capacity() const { return mask_ + 1; }

 private:
  void copyIn(std::size_t at, const void* data, std::size_t size) {
    const std::size_t start = at & mask_;
    const std::size_t first = size < capacity() - start ? size : capacity() - start;
    std::memcpy(buffer_.get() + start, data, first);
    std::memcpy(buffer_.get(), static_cast<const std::uint8_t*>(data) + first, size - first);
  }
  void copyOut(std::size_t at, void* out, std::size_t size) const {
    const std::size_t start = at & mask_;
    const std::size_t first = size < capacity() - start ? size : capacity() - start;
    std::memcpy(out, buffer_.get() + start, first);
    std::memcpy(static_cast<std::uint8_t*>(out) + first, buffer_.get(), size - first);
  }

  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t mask_ = 0;
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace units::lv2
