#pragma once
// The toolkit's synthesizer: commands scheduled from any thread are delivered,
// by host time, to a send hook on the render thread, each with its sample
// offset in the buffer about to be rendered. Attaching an instrument unit (so
// that its pre-render notification calls `render`) belongs to the audio graph.

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/midikit/MidiCommand.h"
#include "platform/midikit/MidiSynthesizerQueue.h"

class MidiSynthesizer {
 public:
  // Called on the render thread: status, data 1, data 2, sample offset; false on failure.
  using SendHook = std::function<bool(std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t)>;
  static constexpr std::size_t kCapacity = 4096;

  MidiSynthesizer();
  virtual ~MidiSynthesizer() = default;
  MidiSynthesizer(const MidiSynthesizer&) = delete;
  MidiSynthesizer& operator=(const MidiSynthesizer&) = delete;

  // Set before the render thread first renders.
  void setSendHook(SendHook hook) { hook_ = std::move(hook); }

  // Queues each channel command by its time stamp and returns at once. Any
  // thread. System-exclusive and system commands are not played; commands that
  // find the queue full are dropped and counted. A hook failure seen since the
  // last call is logged here, off the render thread.
  void scheduleCommands(const MidiCommandList& commands);

  // Render thread: delivers, in time order, every queued command whose time
  // stamp falls before the end of the buffer starting at `bufferStart` (host
  // time) of `frames` frames at `sampleRate`. A hook failure drops that command
  // and stops the delivery for this buffer; the rest waits for the next.
  // Returns the count delivered.
  std::size_t render(std::uint64_t bufferStart, std::uint32_t frames, double sampleRate);

  std::size_t droppedCount() const { return dropped_.load(std::memory_order_relaxed); }
  std::size_t hookFailureCount() const { return failures_.load(std::memory_order_relaxed); }

 private:
  MidiSynthesizerQueue queue_{kCapacity};
  SendHook hook_;
  // Render thread only: commands taken off the queue and not yet due, in time order.
  MidiSynthesizerEvent pending_[kCapacity];
  std::size_t pendingCount_ = 0;
  std::atomic<std::size_t> dropped_{0};
  std::atomic<std::size_t> failures_{0};
  std::atomic<std::size_t> failuresLogged_{0};
};
