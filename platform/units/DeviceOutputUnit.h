#pragma once
// The output unit over the audio layer ("auou-def -appl"): plays the graph on
// an audio device. Each device period it runs the unit's notifications around
// a pull from the RenderSource (in slices of at most maximumFramesPerSlice),
// then routes each of its input channels to the device channel the channel
// map names. The render context carries the host time at which the period's
// first frame plays out (now plus the device's delay). On a device with its
// own cycle clock (a sound server) the render times keep a fixed distance to
// the play-out times it reports, so MIDI is placed on the server's clock even
// when a period's render is called late.
//
// Formats: the input scope is what the graph delivers; the output scope's rate
// is the rate the device opens at (the two must agree: nothing resamples here).
// Control calls as OutputUnit says; the channel map is not writable while the
// output runs.

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/units/OutputUnit.h"

namespace audio {
class AudioOutput;
class AudioServices;
}  // namespace audio

namespace units {

class DeviceOutputUnit final : public OutputUnit {
 public:
  static constexpr std::uint32_t kMaxChannels = 64;

  explicit DeviceOutputUnit(std::shared_ptr<audio::AudioServices> services);
  ~DeviceOutputUnit() override;

  std::int32_t setDeviceId(std::uint32_t deviceId) override;
  std::uint32_t deviceId() const override;
  std::int32_t setBufferFrames(std::uint32_t frames) override;
  std::uint32_t bufferFrames() const override;
  std::int32_t setChannelMap(const std::vector<std::int32_t>& map) override;
  std::vector<std::int32_t> channelMap() const override;
  OutputLatencyFrames latency() const override;
  std::uint64_t underruns() const override;
  std::uint32_t periodSetByDevice() const override;
  std::int32_t startOutput(RenderSource* source) override;
  void stopOutput() override;
  bool isOutputRunning() const override;
  void setFailureHandler(FailureHandler handler) override;
  audio::SampleFaults sampleFaults() const override;

  // Setting the input format also resets the channel map to the device's first channels.
  std::int32_t setStreamFormat(Scope scope, std::uint32_t element, const StreamFormat& format) override;

 protected:
  std::int32_t render(const RenderContext& context, const FrameMidiEvent* events, std::uint32_t count) override;

 private:
  // Render thread: one device period.
  void renderDevicePeriod(float* device, std::uint32_t frames, std::uint32_t deviceChannels, std::uint64_t playOut);
  // Render thread: the period's render time on a cycle clock.
  void followCycleClock(std::uint64_t playOut);
  static constexpr std::uint64_t kCycleClockStray = 1'000'000'000;

  const std::shared_ptr<audio::AudioServices> services_;
  std::unique_ptr<audio::AudioOutput> output_;
  mutable std::mutex mutex_;
  std::vector<std::int32_t> map_{0, 1};
  std::uint32_t bufferFrames_ = 128;
  std::shared_ptr<FailureHandler> onFailure_;
  std::atomic<RenderSource*> source_{nullptr};

  // Fixed while the output runs; the render thread reads them.
  std::int32_t renderMap_[kMaxChannels] = {};
  std::uint32_t renderChannels_ = 0;
  std::uint32_t sliceFrames_ = 0;
  double renderRate_ = 0;
  std::vector<float> planar_;
  float* planarChannels_[kMaxChannels] = {};
  bool cycleClock_ = false;
  // Render thread only: the steady timeline of render times, and on a cycle
  // clock how far ahead of them the play-out times run.
  std::uint64_t steadyTime_ = 0;
  std::uint64_t playOutLead_ = 0;
  bool anchored_ = false;
};

}  // namespace units
