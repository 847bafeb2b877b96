#pragma once
// An ALSA playback stream with its own render thread. The PCM is opened
// without blocking (a device another program holds answers -EBUSY at once),
// with the asked-for rate exactly (ALSA converts where the PCM allows it) and
// the period nearest the asked-for one, two periods to the buffer. The render
// thread asks for real-time scheduling and keeps its normal one when refused.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/AudioServices.h"

namespace audio {

class AlsaOutput final : public AudioOutput {
 public:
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

 private:
  struct Stream;
  std::string pcmName() const;
  void stopLocked();

  mutable std::mutex mutex_;
  DeviceId device_ = kNoDevice;
  double sampleRate_ = 44100;
  std::uint32_t periodFrames_ = 128;
  std::unique_ptr<Stream> stream_;
  SampleFaults earlierStreamsFaults_;  // of the streams stopped before this one
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
};

}  // namespace audio
