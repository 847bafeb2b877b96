#pragma once
// The synthesizer's command queue: bounded and lock-free. Any thread pushes
// (never blocking; a full queue refuses); the render thread alone pops. Each
// cell carries a sequence number, so producers claim cells with one atomic
// step and the consumer sees a cell only once it is written.

#include <atomic>
#include <cstdint>
#include <memory>

struct MidiSynthesizerEvent {
  std::uint64_t timeStamp = 0;  // host time; 0 = at once
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
};

class MidiSynthesizerQueue {
 public:
  // Capacity is rounded up to a power of two.
  explicit MidiSynthesizerQueue(std::size_t capacity = 4096);
  MidiSynthesizerQueue(const MidiSynthesizerQueue&) = delete;
  MidiSynthesizerQueue& operator=(const MidiSynthesizerQueue&) = delete;

  // Any thread. False when the queue is full.
  bool push(const MidiSynthesizerEvent& event);
  // The one consumer (the render thread). False when empty. Never blocks or allocates.
  bool pop(MidiSynthesizerEvent& event);
  std::size_t capacity() const { return mask_ + 1; }

 private:
  struct Cell {
    std::atomic<std::size_t> sequence;
    MidiSynthesizerEvent event;
  };
  std::unique_ptr<Cell[]> cells_;
  std::size_t mask_;
  alignas(64) std::atomic<std::size_t> head_{0};  // next cell to write
  alignas(64) std::atomic<std::size_t> tail_{0};  // next cell to read
};
