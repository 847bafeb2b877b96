// Runs on the output's render thread: no allocation, no lock, no log.
#include "platform/audio/SampleConversion.h"

#include <cmath>

namespace audio {
namespace {

// The sample in [-1, 1], counting what had to change.
inline float finiteInRange(float sample, SampleFaults& faults) {
  if (!std::isfinite(sample)) {
    ++faults.nonFinite;
    return 0.0f;
  }
  if (sample > 1.0f) {
    ++faults.clipped;
    return 1.0f;
  }
  if (sample < -1.0f) {
    ++faults.clipped;
    return -1.0f;
  }
  return sample;
}

template <typename Sample>
void toInteger(const float* in, std::size_t count, float fullScale, Sample* out, SampleFaults& faults) {
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<Sample>(finiteInRange(in[i], faults) * fullScale);
}

}  // namespace

std::size_t bytesPerSample(SampleFormat format) { return format == SampleFormat::Int16 ? 2 : 4; }

SampleFaults convertSamples(const float* in, std::size_t count, SampleFormat format, void* out) {
  SampleFaults faults;
  switch (format) {
    case SampleFormat::Float32: {
      auto* samples = static_cast<float*>(out);
      for (std::size_t i = 0; i < count; ++i) samples[i] = finiteInRange(in[i], faults);
      break;
    }
    // The largest float below 2^31, so full scale never wraps.
    case SampleFormat::Int32: toInteger(in, count, 2147483520.0f, static_cast<std::int32_t*>(out), faults); break;
    case SampleFormat::Int16: toInteger(in, count, 32767.0f, static_cast<std::int16_t*>(out), faults); break;
  }
  return faults;
}

}  // namespace audio
