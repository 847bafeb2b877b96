// The synthesizer's render-thread side: no locks, no allocation, no logging.
#include <cmath>

#include "platform/base/HostClock.h"
#include "platform/midikit/MidiSynthesizer.h"

std::size_t MidiSynthesizer::render(std::uint64_t bufferStart, std::uint32_t frames, double sampleRate) {
  // Take what was queued into the time-ordered pending list while it has room;
  // what does not fit stays in the queue for a later buffer.
  MidiSynthesizerEvent e;
  while (pendingCount_ < kCapacity && queue_.pop(e)) {
    std::size_t at = pendingCount_;
    while (at > 0 && pending_[at - 1].timeStamp > e.timeStamp) {
      pending_[at] = pending_[at - 1];
      --at;
    }
    pending_[at] = e;
    ++pendingCount_;
  }
  if (!(sampleRate > 0) || frames == 0) return 0;
  const std::uint64_t bufferEnd = bufferStart + base::secondsToHostTicks(frames / sampleRate);
  std::size_t taken = 0, delivered = 0;
  while (taken < pendingCount_ && pending_[taken].timeStamp < bufferEnd) {
    const auto& p = pending_[taken++];
    std::uint32_t offset = 0;
    if (p.timeStamp > bufferStart) {
      const double seconds = base::hostTicksToSeconds(p.timeStamp - bufferStart);
      offset = static_cast<std::uint32_t>(std::min<double>(seconds * sampleRate, frames - 1));
    }
    // A refused command is not offered again: one the instrument always
    // refuses would otherwise hold back every command behind it for good.
    if (hook_ && !hook_(p.status, p.data1, p.data2, offset)) {
      failures_.fetch_add(1, std::memory_order_relaxed);
      break;
    }
    ++delivered;
  }
  for (std::size_t i = taken; i < pendingCount_; ++i) pending_[i - taken] = pending_[i];
  pendingCount_ -= taken;
  return delivered;
}
