#pragma once
// An ALSA playback stream with its own render thread. The PCM is opened
// without blocking (a device another program holds answers -EBUSY at once),
// with the asked-for rate exactly (ALSA converts where the PCM allows it) and
// the period nearest the asked-for one, two periods to the buffer at first.
// The render thread asks for real-time scheduling and keeps its normal one
// when refused. A stream that is lost is opened again by the same thread.

#include <atomic>
#include <chrono>
#include <string>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/AudioServices.h"

namespace audio {

class AlsaOutput final : public AudioOutput {
 public:
  // Two periods to the buffer, the lowest latency; a stream that under-runs
  // again and again (a sound server taking more frames at once than a period
  // holds) opens again with periods twice as long, up to kMaxPeriodFrames.
  static constexpr std::uint32_t kStartPeriods = 2;
  static constexpr std::uint32_t kMaxPeriodFrames = 4096;
  // A stream that played this long before its under-runs began is opened
  // again at the same size before it grows.
  static constexpr std::chrono::seconds kSettledTime{10};
  // A lost stream (a restarted server, a stall, a device gone) is opened again
  // after these waits, doubling, for up to kReopenTime; then the failure handler runs.
  static constexpr std::chrono::milliseconds kFirstReopenWait{100};
  static constexpr std::chrono::milliseconds kLongestReopenWait{2000};
  static constexpr std::chrono::milliseconds kReopenTime{15000};

  AlsaOutput();
  ~AlsaOutput() override;

  int setDevice(DeviceId device) override;
  DeviceId device() const override;
  int capabilities(DeviceCapabilities* out) override;
  void setSampleRate(double rate) override;
  void setPeriodFrames(std::uint32_t frames) override;
  int start(RenderCallback render, FailureHandler onFailure) override;
  void stop() override;
  bool isRunning() const override;
  OutputFormat format() const override;
  OutputLatency latency() const override;
  SampleFaults sampleFaults() const override;
  std::uint64_t underruns() const override;

  // Times the stream was opened again after a loss, and grew its buffer. Any thread.
  std::uint32_t reopens() const { return reopens_.load(std::memory_order_relaxed); }
  std::uint32_t grows() const { return grows_.load(std::memory_order_relaxed); }

 private:
  struct Stream;
  struct OpenSettings {
    std::string name;
    double rate = 0;
    std::uint32_t periodFrames = 0;
    std::uint32_t periods = kStartPeriods;
  };
  std::string pcmName() const;
  int open(const OpenSettings& settings, std::unique_ptr<Stream>* out) const;
  // The output's thread: plays, opens again after losses and for a larger buffer.
  int play(OpenSettings settings);
  void replaceStream(std::unique_ptr<Stream> stream);
  // False when stopped before `time` passed.
  bool pause(std::chrono::milliseconds time) const;

  // Settings and the thread's life: start, stop and the setters.
  mutable std::mutex mutex_;
  DeviceId device_ = kNoDevice;
  double sampleRate_ = 44100;
  std::uint32_t periodFrames_ = 128;
  RenderCallback render_;
  std::thread thread_;
  // The stream playing now, which the output's thread replaces.
  mutable std::mutex streamMutex_;
  std::unique_ptr<Stream> stream_;
  // Of the streams played before this one.
  std::uint64_t underrunsBefore_ = 0;
  SampleFaults earlierStreamsFaults_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::atomic<std::uint32_t> reopens_{0};
  std::atomic<std::uint32_t> grows_{0};
};

}  // namespace audio
