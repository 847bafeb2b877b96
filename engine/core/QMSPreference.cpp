/*
 * Supplies the preference defaults and reads the two audio settings back in a form the audio
 * set-up can use. The getters check the value on each call and leave the stored one as it is, so a
 * damaged preference is ignored and not rewritten.
 */
#include "engine/core/QMSPreference.h"

base::Dict QMSPreference::wrl_presets() {
  return {
      {PREF_SAMPLE_RATE, 44100},
      {PREF_BUFFER_SIZE, 128},
      {PREF_VIRTUAL_MIDI, true},
      {PREF_NOTE_VELOCITY, 0},
      {PREF_NOTE_TRANSPOSE, 0},
  };
}

namespace {
constexpr double kDefaultSampleRate = 44100;
constexpr std::uint32_t kDefaultBufferSize = 128;
// Beyond what audio hardware offers: such a value was damaged or typed by hand.
constexpr double kMinSampleRate = 8000, kMaxSampleRate = 768000;
constexpr std::int64_t kMinBufferSize = 16, kMaxBufferSize = 8192;
}  // namespace

double QMSPreference::qms_sample_rate() const {
  const base::Value stored = wrl_get_obj(PREF_SAMPLE_RATE);
  if (!stored.isNumber()) return kDefaultSampleRate;
  const double rate = stored.toReal();
  // NaN fails both comparisons and so gives the default as well.
  return rate >= kMinSampleRate && rate <= kMaxSampleRate ? rate : kDefaultSampleRate;
}

std::uint32_t QMSPreference::qms_buffer_size() const {
  const base::Value stored = wrl_get_obj(PREF_BUFFER_SIZE);
  if (!stored.isNumber()) return kDefaultBufferSize;
  const double frames = stored.toReal();
  // Written as a negated range test so that NaN is refused before the cast, which would be
  // undefined for it. A fraction is cut off: 256.7 gives 256.
  if (!(frames >= kMinBufferSize && frames <= kMaxBufferSize)) return kDefaultBufferSize;
  return static_cast<std::uint32_t>(frames);
}
