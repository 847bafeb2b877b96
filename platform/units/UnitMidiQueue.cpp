/*
 * A ring whose cell sequence numbers pass ownership between push and pop: equal to the position
 * means free to write, one more means ready to read.
 */
#include "platform/units/UnitMidiQueue.h"

namespace units {

UnitMidiQueue::UnitMidiQueue(std::size_t capacity) {
  std::size_t size = 2;
  while (size < capacity) size <<= 1;
  cells_ = std::make_unique<Cell[]>(size);
  for (std::size_t i = 0; i < size; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
  mask_ = size - 1;
}

bool UnitMidiQueue::push(const MidiEvent& event) {
  std::size_t pos = head_.load(std::memory_order_relaxed);
  for (;;) {
    Cell& cell = cells_[pos & mask_];
    const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
    const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
    if (diff == 0) {
      if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
        cell.event = event;
        // The release pairs with the acquire in pop, so the consumer sees the whole event once it
        // sees the number.
        cell.sequence.store(pos + 1, std::memory_order_release);
        return true;
      }
    } else if (diff < 0) {
      // The cell still holds an event from one lap ago.
      return false;
    } else {
      pos = head_.load(std::memory_order_relaxed);
    }
  }
}

bool UnitMidiQueue::pop(MidiEvent& event) {
  const std::size_t pos = tail_.load(std::memory_order_relaxed);
  Cell& cell = cells_[pos & mask_];
  const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
  if (static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1) < 0) return false;
  event = cell.event;
  // Frees the cell for the next lap: with 4 cells, position 1 becomes 5, the position a later push
  // will claim.
  cell.sequence.store(pos + mask_ + 1, std::memory_order_release);
  tail_.store(pos + 1, std::memory_order_relaxed);
  return true;
}

}  // namespace units
