#pragma once
// A unit's MIDI queue: bounded and lock-free, many producers, one consumer
// (the render thread). A cell's sequence number tells the consumer when it is
// written, so producers claim cells with one atomic step and never wait.

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/units/UnitTypes.h"

namespace units {

class UnitMidiQueue {
 public:
  // Capacity is rounded up to a power of two.
  explicit UnitMidiQueue(std::size_t capacity = 1024);
  UnitMidiQueue(const UnitMidiQueue&) = delete;
  UnitMidiQueue& operator=(const UnitMidiQueue&) = delete;

  // Any thread; false when full.
  bool push(const MidiEvent& event);
  // The consumer only; false when empty. Never blocks or allocates.
  bool pop(MidiEvent& event);

 private:
  struct Cell {
    std::atomic<std::size_t> sequence;
    MidiEvent event;
  };
  std::unique_ptr<Cell[]> cells_;
  std::size_t mask_;
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace units
