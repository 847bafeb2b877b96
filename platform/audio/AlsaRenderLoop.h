#pragma once
// The loop an ALSA output's render thread runs: wait for room, ask the render
// callback for a period, convert it to the device's sample format and write
// it, recovering from under-runs and suspends. It talks to the PCM through
// PcmPort, so its recovery can be tested against a scripted PCM.
//
// Everything the loop needs is allocated when it is made; run() neither
// allocates, locks nor logs.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/audio/AudioServices.h"
#include "platform/audio/SampleConversion.h"
#include "platform/base/RenderYield.h"

namespace audio {

// What the render loop asks of a PCM. Statuses are negative errno values.
class PcmPort {
 public:
  virtual ~PcmPort() = default;
  // >0 when there is room to write, 0 when the time-out passed first, <0 a status.
  virtual int wait(int timeoutMilliseconds) = 0;
  // Frames that can be written now, or a status.
  virtual long avail() = 0;
  // Frames queued ahead of the next write, or a status.
  virtual long delay() = 0;
  // Frames taken (possibly fewer than offered), or a status (-EAGAIN: no room yet).
  virtual long write(const void* interleaved, std::uint32_t frames) = 0;
  // Back to a state in which writes start the stream again.
  virtual int prepare() = 0;
  // After a suspend: 0 when resumed, -EAGAIN while the device is not back yet.
  virtual int resume() = 0;
};

struct RenderLoopFormat {
  double sampleRate = 48000;
  std::uint32_t periodFrames = 128;
  std::uint32_t bufferFrames = 256;
  std::uint32_t channels = 2;
  SampleFormat sampleFormat = SampleFormat::Float32;
  // The output can open again with a larger buffer: repeated under-runs end
  // the loop with kBufferTooSmall instead of clicking on.
  bool canGrow = false;
  // Under-runs while a stream settles (a server moving to the quantum it asked
  // for) say nothing about its buffer.
  int settleMilliseconds = 1500;
};

class RenderLoop {
 public:
  // Recoveries in a row (without a period written between them) after which the
  // device counts as lost.
  static constexpr int kMaxRecoveries = 8;
  // How long the device may stay without room before it counts as stalled.
  static constexpr int kStallMilliseconds = 2000;
  // Under-runs within kGrowWindowMilliseconds that say the buffer is too small
  // for what the server takes at once (its quantum), when the format can grow.
  static constexpr int kUnderrunsToGrow = 3;
  static constexpr int kGrowWindowMilliseconds = 5000;
  static constexpr int kBufferTooSmall = -ENOBUFS;

  RenderLoop(PcmPort& port, RenderLoopFormat format, AudioOutput::RenderCallback render);

  // Runs until `stop` is set (answers 0) or the device is lost or stalled beyond
  // recovery (answers the status that ended it: -ENODEV, -EPIPE, -ETIMEDOUT, ...),
  // or under-runs say the buffer must grow (kBufferTooSmall).
  int run(const std::atomic<bool>& stop);

  // Readable from any thread while the loop runs.
  std::uint64_t periodsWritten() const { return periods_.load(std::memory_order_relaxed); }
  std::uint64_t recoveries() const { return recoveries_.load(std::memory_order_relaxed); }
  // Recoveries from an under-run (the device ran out of frames).
  std::uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
  // Frames queued ahead of the last period written, and their average over
  // the last periods (what the user hears, once the stream has settled).
  long lastDelayFrames() const { return lastDelay_.load(std::memory_order_relaxed); }
  long averageDelayFrames() const { return averageDelay_.load(std::memory_order_relaxed); }
  // True once the PCM was found to take data faster than it plays it (a null
  // or file sink), so the loop keeps time by the host clock instead.
  bool selfPaced() const { return selfPaced_.load(std::memory_order_relaxed); }
  // Samples changed on their way to the device (SampleConversion.h).
  SampleFaults sampleFaults() const {
    return {nonFinite_.load(std::memory_order_relaxed), clipped_.load(std::memory_order_relaxed)};
  }

 private:
  // 0 when the PCM can be written again, else the status that ends the loop.
  int recover(int status, int* recoveriesInARow);
  void convert();
  bool writePeriod(int* status, int* recoveriesInARow, const std::atomic<bool>& stop);

  PcmPort& port_;
  const RenderLoopFormat format_;
  AudioOutput::RenderCallback render_;
  std::vector<float> floats_;
  std::vector<std::uint8_t> device_;
  std::size_t bytesPerFrame_ = 0;
  std::atomic<std::uint64_t> periods_{0};
  std::atomic<std::uint64_t> recoveries_{0};
  std::atomic<std::uint64_t> underruns_{0};
  std::atomic<long> lastDelay_{0};
  std::atomic<long> averageDelay_{0};
  double delaySum_ = 0;  // render thread: the running average's state
  // The times of the last under-runs but one, oldest next.
  std::uint64_t underrunTimes_[kUnderrunsToGrow - 1] = {};
  int nextUnderrun_ = 0;
  std::uint64_t startedAt_ = 0;
  std::atomic<bool> selfPaced_{false};
  std::atomic<std::uint64_t> nonFinite_{0};
  std::atomic<std::uint64_t> clipped_{0};
  std::uint64_t paceAnchor_ = 0;
  std::uint64_t pacedFrames_ = 0;
  // An overloaded device never makes the loop wait: it pauses now and then.
  base::RenderYield yield_;
};

}  // namespace audio
