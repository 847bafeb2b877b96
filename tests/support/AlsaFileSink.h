#pragma once
// The real ALSA output path without a sound card: $HOME/.asoundrc makes the
// "default" PCM a "file" PCM over "null" that writes what it plays to a WAV
// file. Call before the process first touches ALSA's configuration (each test
// runs in its own process with its own HOME).

#include <string>
#include <vector>

namespace testsupport {

// Defines "default" as the file sink and answers the WAV file's path.
std::string installAlsaFileSink(const std::string& description = "Test sink");

struct WavSamples {
  int channels = 0;
  int sampleRate = 0;
  std::vector<float> samples;  // interleaved, scaled to -1..1
};
// Reads 16- or 32-bit integer or 32-bit float PCM; the data runs to the end of
// the file (the sink writes the sizes only when it closes). Empty on failure.
WavSamples readWav(const std::string& path);
// The largest magnitude of the samples.
float peak(const std::vector<float>& samples);

}  // namespace testsupport
