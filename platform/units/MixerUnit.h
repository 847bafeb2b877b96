#pragma once
// The multichannel mixer ("aumx-mcmx-appl"): input buses summed into one
// output, each with its volume, then the output volume; level meters of every
// input bus (before and after its volume) and of the output, in decibels.
// Volumes and meters are atomics: set and read from any thread, used and
// written by the render thread.

#include <atomic>

#include "platform/units/AudioUnit.h"

namespace units {

class MixerUnit : public AudioUnit {
 public:
  static constexpr std::uint32_t kMaxBuses = 64;
  static constexpr std::uint32_t kMaxChannels = 8;
  // Parameter ids: volume (input scope per bus, output scope), and the meters
  // (+ channel): pre-volume average power and peak of input buses, post-volume
  // average power and peak of input buses and of the output.
  static constexpr std::uint32_t kVolume = 0;
  static constexpr std::uint32_t kPreAveragePower = 1000;
  static constexpr std::uint32_t kPrePeakHoldLevel = 2000;
  static constexpr std::uint32_t kPostAveragePower = 3000;
  static constexpr std::uint32_t kPostPeakHoldLevel = 4000;
  // The level reported for silence.
  static constexpr float kSilenceDb = -120.0f;
  // A block holding a sample that is not finite (NaN, infinity) reads as NaN,
  // a fault rather than a level, and the meter holds that reading this long.
  static constexpr double kFaultHoldSeconds = 1.0;

  MixerUnit();

  std::int32_t setElementCount(Scope scope, std::uint32_t count) override;
  std::int32_t setStreamFormat(Scope scope, std::uint32_t element, const StreamFormat& format) override;
  std::int32_t parameterList(Scope scope, std::vector<ParameterInfo>* parameters) const override;
  std::int32_t parameter(std::uint32_t id, Scope scope, std::uint32_t element, float* value) const override;
  std::int32_t setParameter(std::uint32_t id, Scope scope, std::uint32_t element, float value) override;
  std::int32_t setMeteringMode(bool on) override;
  bool meteringMode() const { return metering_.load(std::memory_order_relaxed); }

 protected:
  std::int32_t render(const RenderContext& context, const FrameMidiEvent*, std::uint32_t) override;

 private:
  struct Meter {
    std::atomic<float> averageDb{kSilenceDb};
    std::atomic<float> peakDb{kSilenceDb};
    double faultHeldFrames = 0;  // render thread only
    void show(float rms, float peak, const RenderContext& context);
    void silent() {
      averageDb.store(kSilenceDb, std::memory_order_relaxed);
      peakDb.store(kSilenceDb, std::memory_order_relaxed);
    }
  };
  // Meters by bus and channel: [bus][channel].
  Meter pre_[kMaxBuses][kMaxChannels];
  Meter post_[kMaxBuses][kMaxChannels];
  Meter output_[kMaxChannels];
  std::atomic<float> inputVolume_[kMaxBuses];
  std::atomic<float> outputVolume_{1.0f};
  std::atomic<bool> metering_{false};
  // Render thread only: the gains the last period ended with, ramped towards
  // the set ones over a period so a volume change does not click.
  float lastInput_[kMaxBuses];
  float lastOutput_ = 1.0f;
};

}  // namespace units
