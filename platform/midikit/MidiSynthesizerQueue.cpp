// Runs on the render thread (pop) and on any thread (push): no locks, no allocation after construction.
#include "platform/midikit/MidiSynthesizerQueue.h"

MidiSynthesizerQueue::MidiSynthesizerQueue(std::size_t capacity) {
  // Rounds up to a power of two so that pos & mask_ works as a modulo: a capacity of 5 gives 8
  // cells and mask 7.
  std::size_t n = 2;
  while (n < capacity) n <<= 1;
  cells_ = std::make_unique<Cell[]>(n);
  // A cell's sequence equal to a position means free for that push; one more means filled and
  // ready to pop.
  for (std::size_t i = 0; i < n; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
  mask_ = n - 1;
}

bool MidiSynthesizerQueue::push(const MidiSynthesizerEvent& event) {
  std::size_t pos = head_.load(std::memory_order_relaxed);
  for (;;) {
    Cell& cell = cells_[pos & mask_];
    const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
    const auto diff = static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(pos);
    if (diff == 0) {
      if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
        cell.event = event;
        // Publishes the event to pop's acquire load, so it must follow the copy above.
        cell.sequence.store(pos + 1, std::memory_order_release);
        return true;
      }
    } else if (diff < 0) {
      return false;  // full
    } else {
      pos = head_.load(std::memory_order_relaxed);
    }
  }
}

bool MidiSynthesizerQueue::pop(MidiSynthesizerEvent& event) {
  const std::size_t pos = tail_.load(std::memory_order_relaxed);
  Cell& cell = cells_[pos & mask_];
  const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
  // Also taken when a push has claimed this cell but not yet published it; later events wait
  // behind it.
  if (static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(pos + 1) < 0) return false;  // empty
  event = cell.event;
  tail_.store(pos + 1, std::memory_order_relaxed);
  // Frees the cell for the next lap: with 8 cells, position 3 leaves 11.
  cell.sequence.store(pos + mask_ + 1, std::memory_order_release);
  return true;
}
