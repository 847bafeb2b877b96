#pragma once
// The last step before a device: the render's floats in the device's sample
// format. Nothing the device cannot take as it is reaches it: a sample that is
// not finite (NaN, infinity: a plug-in gone wrong) plays as 0, the rest is
// clamped to the format's full scale. Each sample changed is counted, so the
// program can tell the user instead of playing noise into a PA.
//
// Render thread: converting neither allocates, locks nor logs.

#include <cstddef>
#include <cstdint>

namespace audio {

enum class SampleFormat { Float32, Int32, Int16 };

// Samples changed on their way to the device.
struct SampleFaults {
  std::uint64_t nonFinite = 0;  // played as 0
  std::uint64_t clipped = 0;    // beyond full scale, clamped to it
  SampleFaults& operator+=(const SampleFaults& other) {
    nonFinite += other.nonFinite;
    clipped += other.clipped;
    return *this;
  }
};

std::size_t bytesPerSample(SampleFormat format);

// Writes `count` samples to `out` (count * bytesPerSample(format) bytes; for
// Float32 `out` may be `in`) and answers how many it changed.
SampleFaults convertSamples(const float* in, std::size_t count, SampleFormat format, void* out);

}  // namespace audio
