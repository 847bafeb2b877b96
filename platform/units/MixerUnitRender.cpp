// The mixer's render-thread side: no locks, no allocation, no logging.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/units/MixerUnit.h"

namespace units {

namespace {

float toDb(float linear) {
  return linear > 1e-6f ? std::max(20.0f * std::log10(linear), MixerUnit::kSilenceDb) : MixerUnit::kSilenceDb;
}

// Average power (as an RMS level) and peak of a block after a gain ramp.
void measure(const float* samples, std::uint32_t frames, float from, float to, float* rms, float* peak) {
  double sum = 0;
  float top = 0;
  const float step = frames ? (to - from) / frames : 0;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const float s = samples[i] * (from + step * i);
    sum += double(s) * s;
    top = std::max(top, std::fabs(s));
  }
  *rms = frames ? static_cast<float>(std::sqrt(sum / frames)) : 0;
  *peak = top;
}

}  // namespace

void MixerUnit::Meter::show(const float* samples, const RenderContext& context, float from, float to) {
  float rms, peak;
  measure(samples, context.frames, from, to, &rms, &peak);
  if (!std::isfinite(rms)) faultHeldFrames = std::max(kFaultHoldSeconds * context.sampleRate, 1.0);
  else if (faultHeldFrames > 0) faultHeldFrames -= context.frames;
  const bool fault = faultHeldFrames > 0;
  averageDb.store(fault ? std::numeric_limits<float>::quiet_NaN() : toDb(rms), std::memory_order_relaxed);
  peakDb.store(fault ? std::numeric_limits<float>::quiet_NaN() : toDb(peak), std::memory_order_relaxed);
}

std::int32_t MixerUnit::render(const RenderContext& context, const FrameMidiEvent*, std::uint32_t) {
  const std::uint32_t frames = context.frames;
  const AudioBus& out = context.output;
  const std::uint32_t channels = std::min(out.channelCount, kMaxChannels);
  for (std::uint32_t c = 0; c < out.channelCount; ++c) std::memset(out.channels[c], 0, sizeof(float) * frames);
  const bool metering = metering_.load(std::memory_order_relaxed);

  const std::uint32_t buses = std::min(context.inputBusCount, inputBuses_);
  for (std::uint32_t b = 0; b < buses; ++b) {
    const AudioBus& in = context.inputs[b];
    const float to = inputVolume_[b].load(std::memory_order_relaxed);
    const float from = lastInput_[b];
    lastInput_[b] = to;
    for (std::uint32_t c = 0; c < channels; ++c) {
      const float* src = in.channelCount ? in.channels[std::min(c, in.channelCount - 1)] : nullptr;
      if (!src) {
        if (metering) {
          pre_[b][c].averageDb.store(kSilenceDb, std::memory_order_relaxed);
          pre_[b][c].peakDb.store(kSilenceDb, std::memory_order_relaxed);
          post_[b][c].averageDb.store(kSilenceDb, std::memory_order_relaxed);
          post_[b][c].peakDb.store(kSilenceDb, std::memory_order_relaxed);
        }
        continue;
      }
      const float step = (to - from) / frames;
      float* dst = out.channels[c];
      for (std::uint32_t i = 0; i < frames; ++i) dst[i] += src[i] * (from + step * i);
      if (metering) {
        pre_[b][c].show(src, context, 1, 1);
        post_[b][c].show(src, context, from, to);
      }
    }
  }
  const float to = outputVolume_.load(std::memory_order_relaxed);
  const float from = lastOutput_;
  lastOutput_ = to;
  for (std::uint32_t c = 0; c < channels; ++c) {
    float* dst = out.channels[c];
    if (from != 1.0f || to != 1.0f) {
      const float step = (to - from) / frames;
      for (std::uint32_t i = 0; i < frames; ++i) dst[i] *= from + step * i;
    }
    if (metering) output_[c].show(dst, context, 1, 1);
  }
  return status::kNoErr;
}

}  // namespace units
