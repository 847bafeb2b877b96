/*
 * Lets a test hear what the application plays: ALSA's default device is redirected to a WAV file,
 * which is then read back as float samples. The sink has to be installed before the process under
 * test loads its ALSA configuration. The path it returns is what readWav takes later, and peak
 * reduces the samples to one level.
 */
#include "tests/support/AlsaFileSink.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/support/TestFolders.h"

namespace testsupport {

// HOME must be set, as it is used without a check. The "!" makes this default replace an existing
// definition instead of merging with it. `description` goes between quotes unescaped, so it must
// not contain a double quote.
std::string installAlsaFileSink(const std::string& description) {
  const std::string home = std::getenv("HOME");
  const std::string wav = home + "/alsa-sink.wav";
  // The file PCM labels every 32-bit format as integer PCM, so a 16-bit plug
  // in front of it keeps the file readable whatever format the output picks.
  writeTextFile(home + "/.asoundrc",
                "pcm.tolvane_sink_file {\n"
                "  type file\n"
                "  slave.pcm \"null\"\n"
                "  file \"" + wav + "\"\n"
                "  format \"wav\"\n"
                "}\n"
                "pcm.!default {\n"
                "  type plug\n"
                "  slave { pcm \"tolvane_sink_file\" format S16_LE }\n"
                "  hint { show on description \"" + description + "\" }\n"
                "}\n");
  return wav;
}

namespace {
// The caller checks that four bytes remain at `at`. memcpy avoids an unaligned read; the bytes are
// taken in host order, which matches the file on a little-endian machine.
std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
std::uint16_t le16(const std::string& b, std::size_t at) {
  std::uint16_t v = 0;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}
}  // namespace

// Returns no samples for a file that is not RIFF/WAVE, for an unsupported sample format, or when
// the data chunk comes before "fmt ". Samples of all channels stay interleaved as in the file.
WavSamples readWav(const std::string& path) {
  WavSamples out;
  const std::string bytes = readTextFile(path);
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return out;
  int format = 0, bits = 0, channels = 0, rate = 0;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = le32(bytes, at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt " && body + 16 <= bytes.size()) {
      format = le16(bytes, body);
      channels = le16(bytes, body + 2);
      rate = static_cast<int>(le32(bytes, body + 4));
      bits = le16(bytes, body + 14);
    } else if (id == "data") {
      const std::size_t width = bits / 8;
      if (channels == 0 || width == 0) return out;
      out.channels = channels;
      out.sampleRate = rate;
      // Runs to the end of the file, not to the chunk's declared size, and drops an incomplete
      // last sample.
      for (std::size_t p = body; p + width <= bytes.size(); p += width) {
        if (format == 3 && bits == 32) {
          float f;
          std::memcpy(&f, bytes.data() + p, 4);
          out.samples.push_back(f);
        } else if (format == 1 && bits == 32) {
          out.samples.push_back(static_cast<std::int32_t>(le32(bytes, p)) / 2147483648.0f);
        } else if (format == 1 && bits == 16) {
          // Full scale maps to -1 up to just under 1: -32768 gives -1.0 and 16384 gives 0.5.
          out.samples.push_back(static_cast<std::int16_t>(le16(bytes, p)) / 32768.0f);
        } else {
          return WavSamples{};
        }
      }
      return out;
    }
    // RIFF chunks are padded to an even length: a body of 5 bytes at 20 puts the next chunk at 26.
    at = body + size + (size & 1);
  }
  return out;
}

// An empty vector gives 0, the same as silence.
float peak(const std::vector<float>& samples) {
  float p = 0;
  for (float s : samples) p = std::max(p, std::fabs(s));
  return p;
}

}  // namespace testsupport
