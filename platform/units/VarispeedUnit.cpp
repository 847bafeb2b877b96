/*
 * Resamples each period of input by linear interpolation. setParameter checks the rate and stores
 * it in an atomic; render loads it once, so the channels of a period run at the same speed. No
 * read position is kept between periods: each starts at its own first input frame.
 */
#include "platform/units/VarispeedUnit.h"

#include <algorithm>
#include <cstring>

namespace units {

VarispeedUnit::VarispeedUnit() : AudioUnit({kTypeFormatConverter, fourCC("vari"), kManufacturerSystem}, "Varispeed") {}

std::int32_t VarispeedUnit::parameterList(Scope scope, std::vector<ParameterInfo>* parameters) const {
  parameters->clear();
  if (scope == Scope::Global) parameters->push_back({kPlaybackRate, "Playback Rate", "rate", 0.25f, 4.0f, 1.0f});
  return status::kNoErr;
}

std::int32_t VarispeedUnit::parameter(std::uint32_t id, Scope scope, std::uint32_t, float* value) const {
  if (id != kPlaybackRate || scope != Scope::Global) return status::kInvalidParameter;
  *value = rate_.load();
  return status::kNoErr;
}

std::int32_t VarispeedUnit::setParameter(std::uint32_t id, Scope scope, std::uint32_t element, float value) {
  if (id != kPlaybackRate || scope != Scope::Global) return status::kInvalidParameter;
  // The negated range also refuses NaN, which would otherwise reach the position arithmetic in
  // render.
  if (!(value >= 0.25f && value <= 4.0f)) return status::kInvalidPropertyValue;
  rate_.store(value);
  notifyParameterChanged(id, scope, element, value);
  return status::kNoErr;
}

// Render thread: no locks, no allocation.
std::int32_t VarispeedUnit::render(const RenderContext& context, const FrameMidiEvent*, std::uint32_t) {
  const float rate = rate_.load(std::memory_order_relaxed);
  const AudioBus* in = context.inputBusCount ? &context.inputs[0] : nullptr;
  for (std::uint32_t c = 0; c < context.output.channelCount; ++c) {
    float* dst = context.output.channels[c];
    // Output channels beyond the input's count repeat its last channel, so a mono input feeds both
    // sides of a stereo output.
    const float* src = in && in->channelCount ? in->channels[std::min(c, in->channelCount - 1)] : nullptr;
    if (!src) {
      std::memset(dst, 0, sizeof(float) * context.frames);
    } else if (rate == 1.0f) {
      if (dst != src) std::memcpy(dst, src, sizeof(float) * context.frames);
    } else {
      const std::uint32_t last = context.frames - 1;
      for (std::uint32_t i = 0; i < context.frames; ++i) {
        // At rate 2 with 512 frames, i = 255 reads 510, and from i = 256 on the position stays at
        // 511. At rate 0.5, i = 3 reads 1.5, halfway between samples 1 and 2.
        const double pos = std::min<double>(i * double(rate), last);
        const auto at = static_cast<std::uint32_t>(pos);
        const float frac = static_cast<float>(pos - at);
        dst[i] = at < last ? src[at] + (src[at + 1] - src[at]) * frac : src[last];
      }
    }
  }
  return status::kNoErr;
}

}  // namespace units
