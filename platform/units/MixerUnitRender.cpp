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

// A block's energy and peak. The sum stays in double so a loud block reads
// as loud, not as a fault; a non-finite sample makes the sum non-finite.
struct Levels {
  double sumSquares = 0;
  float peak = 0;
  float rms(std::uint32_t frames) const { return frames ? static_cast<float>(std::sqrt(sumSquares / frames)) : 0; }
};

// One pass, both reductions: the pragma lets the compiler split the sums
// across vector lanes (and add the lanes at the end), which it may not do to
// a plain running sum. A signed index (periods are at most 4096 frames)
// spares GCC the wrap-around case that keeps the loop scalar.
Levels measure(const float* samples, std::uint32_t frames) {
  double sum = 0;
  float top = 0;
  const int n = static_cast<int>(frames);
#pragma omp simd reduction(+ : sum) reduction(max : top)
  for (int i = 0; i < n; ++i) {
    const float s = samples[i];
    sum += double(s) * double(s);
    top = std::max(top, std::fabs(s));
  }
  return {sum, top};
}

// The levels of a block through a gain ramp, as it enters the mix.
Levels measureRamped(const float* samples, std::uint32_t frames, float from, float to) {
  Levels levels;
  const float step = frames ? (to - from) / frames : 0;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const float s = samples[i] * (from + step * i);
    levels.sumSquares += double(s) * s;
    levels.peak = std::max(levels.peak, std::fabs(s));
  }
  return levels;
}

// The levels of a block after a constant gain (volumes are never negative).
Levels scaled(Levels levels, float gain) {
  levels.sumSquares *= double(gain) * double(gain);
  levels.peak *= gain;
  return levels;
}

// dst = src * gain, or dst += src * gain when `add`; the gain pass is skipped at 1.
void mix(float* dst, const float* src, std::uint32_t frames, float from, float to, bool add) {
  if (from != to) {
    const float step = (to - from) / frames;
    if (add)
      for (std::uint32_t i = 0; i < frames; ++i) dst[i] += src[i] * (from + step * i);
    else
      for (std::uint32_t i = 0; i < frames; ++i) dst[i] = src[i] * (from + step * i);
  } else if (to == 1.0f) {
    if (add)
      for (std::uint32_t i = 0; i < frames; ++i) dst[i] += src[i];
    else
      std::memcpy(dst, src, sizeof(float) * frames);
  } else {
    if (add)
      for (std::uint32_t i = 0; i < frames; ++i) dst[i] += src[i] * to;
    else
      for (std::uint32_t i = 0; i < frames; ++i) dst[i] = src[i] * to;
  }
}

}  // namespace

void MixerUnit::Meter::show(float rms, float peak, const RenderContext& context) {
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
  const bool metering = metering_.load(std::memory_order_relaxed);
  bool written[kMaxChannels] = {};
  // With one sounding bus at steady volumes the output's levels follow from
  // the bus's, so the output needs no pass of its own.
  std::uint32_t sounding = 0;
  bool steady = true;
  float busGain = 1;
  Levels busLevels[kMaxChannels];

  const std::uint32_t buses = std::min(context.inputBusCount, inputBuses_);
  for (std::uint32_t b = 0; b < buses; ++b) {
    const AudioBus& in = context.inputs[b];
    const float to = inputVolume_[b].load(std::memory_order_relaxed);
    const float from = lastInput_[b];
    lastInput_[b] = to;
    if (in.channelCount) ++sounding, steady = steady && from == to, busGain = to;
    for (std::uint32_t c = 0; c < channels; ++c) {
      const float* src = in.channelCount ? in.channels[std::min(c, in.channelCount - 1)] : nullptr;
      if (!src) {
        if (metering) {
          pre_[b][c].silent();
          post_[b][c].silent();
        }
        continue;
      }
      mix(out.channels[c], src, frames, from, to, written[c]);
      written[c] = true;
      if (!metering) continue;
      const Levels pre = measure(src, frames);
      busLevels[c] = pre;
      pre_[b][c].show(pre.rms(frames), pre.peak, context);
      const Levels post = from == to ? scaled(pre, to) : measureRamped(src, frames, from, to);
      post_[b][c].show(post.rms(frames), post.peak, context);
    }
  }
  for (std::uint32_t c = 0; c < out.channelCount; ++c)
    if (c >= channels || !written[c]) std::memset(out.channels[c], 0, sizeof(float) * frames);

  const float to = outputVolume_.load(std::memory_order_relaxed);
  const float from = lastOutput_;
  lastOutput_ = to;
  for (std::uint32_t c = 0; c < channels; ++c) {
    float* dst = out.channels[c];
    if (from != 1.0f || to != 1.0f) mix(dst, dst, frames, from, to, false);
    if (!metering) continue;
    const Levels levels = !written[c]                              ? Levels{}
                          : sounding == 1 && steady && from == to ? scaled(busLevels[c], busGain * to)
                                                                   : measure(dst, frames);
    output_[c].show(levels.rms(frames), levels.peak, context);
  }
  return status::kNoErr;
}

}  // namespace units
