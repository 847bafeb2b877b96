// Render thread only: no locks, no allocation, no logging.
#include "engine/TLMetronomeRender.h"

#include <cmath>

#include "platform/base/HostClock.h"

// Constant initialization makes the state valid before any dynamic initializer runs, and the
// render needs no first-use guard to reach it.
constinit TLMetronomeState tl_state;

namespace {

struct Click {
  double frequency;
  float accent;
  double decaySeconds;
};

Click clickFor(std::int32_t beat, std::int32_t beatsPerBar) {
  if (beat == 0) return {1760, 0.9f, 0.03};
  if (beat == 3 && beatsPerBar == 6) return {1320, 0.7f, 0.022};
  return {1100, 0.5f, 0.022};
}

void startClick(TLMetronomeState& s, std::int32_t bpb, double rate, std::uint64_t hostTime, std::uint32_t frame) {
  const std::int32_t k = s.nextBeat;
  const Click click = clickFor(k, bpb);
  const float volume = s.volume.load(std::memory_order_relaxed);
  s.phaseStep = 2 * M_PI * click.frequency / rate;
  s.phase = 0;
  // Squaring makes low settings quieter than a linear scale would: volume 0.7 on a downbeat gives
  // 0.49 * 0.9 = 0.441.
  s.level = volume * volume * click.accent;
  s.envelope = 1;
  // The envelope falls to 1/e after decaySeconds: for 0.03 s at 48000 Hz that is 1440 frames.
  s.decay = static_cast<float>(std::exp(-1.0 / (click.decaySeconds * rate)));
  s.clickFramesLeft = static_cast<std::int32_t>(rate * 0.08);
  s.noiseFramesLeft = static_cast<std::int32_t>(rate * 0.0015);
  s.lastClickBeat.store(k, std::memory_order_relaxed);
  const std::uint64_t at = hostTime != 0
                               ? hostTime + static_cast<std::uint64_t>(frame / rate * tl_ticks_per_second)
                               : base::hostTimeNow();
  s.lastClickTime.store(at, std::memory_order_release);
  s.nextBeat = (k + 1) % bpb;
  // Adding to the countdown instead of setting it carries the fraction of a frame into the next
  // beat, so rounding never builds up as drift. The 1 is the current frame: at 48000 Hz and 120
  // bpm, 23999 more frames pass before the next click.
  s.countdown += s.framesPerBeat - 1;
}

}  // namespace

float tl_metronome_render(TLMetronomeState& s, float* const* buffers, std::uint32_t count, std::uint32_t frames,
                          std::uint64_t hostTime, double rate) {
  const bool on = s.on.load(std::memory_order_acquire);
  // Read after the switch, in the reverse of the order setOn writes them, so a render that sees
  // the switch on also sees its restart.
  if (s.restart.exchange(0, std::memory_order_acq_rel) != 0) {
    s.countdown = 0;
    s.framesPerBeat = 0;
    s.nextBeat = 0;
  }
  if (!buffers || !(rate > 0)) return 0;
  // Switched off, a click already begun still rings out to its end.
  if (!on && s.clickFramesLeft <= 0) return 0;

  const std::int32_t bpb = s.beatsPerBar.load(std::memory_order_relaxed);
  // Going from 120 to 60 bpm at 48000 Hz doubles the beat from 24000 to 48000 frames, and a
  // countdown of 12000 becomes 24000, still half a beat.
  const double spb = 60 * rate / s.bpm.load(std::memory_order_relaxed);
  // A tempo change keeps the position within the beat.
  if (s.framesPerBeat > 0 && s.framesPerBeat != spb) s.countdown *= spb / s.framesPerBeat;
  s.framesPerBeat = spb;
  // A bar shortened from 6 to 3 beats can leave nextBeat at 5, past its end.
  if (s.nextBeat >= bpb) s.nextBeat = 0;

  float peak = 0;
  for (std::uint32_t i = 0; i < frames; ++i) {
    if (on) {
      if (s.countdown <= 0)
        startClick(s, bpb, rate, hostTime, i);
      else
        s.countdown -= 1;
    }
    if (s.clickFramesLeft <= 0) continue;
    float sample = static_cast<float>(std::sin(s.phase)) * s.envelope * s.level;
    if (s.noiseFramesLeft > 0) {
      s.noiseState = s.noiseState * 1664525u + 1013904223u;
      // The top 23 bits scale to a range from 0 to just under 2, and subtracting 1 centres the
      // noise on zero.
      sample += s.level * (static_cast<float>(s.noiseState >> 9) * 0x1p-22f - 1.0f) * 0.35f;
      --s.noiseFramesLeft;
    }
    s.phase += s.phaseStep;
    s.envelope *= s.decay;
    --s.clickFramesLeft;
    for (std::uint32_t b = 0; b < count; ++b)
      if (buffers[b]) buffers[b][i] += sample;
    peak = std::fmax(peak, std::fabs(sample));
  }
  return peak;
}

float TLMetronomeRender(float* const* buffers, std::uint32_t count, std::uint32_t frames, std::uint64_t hostTime,
                        double rate) {
  return tl_metronome_render(tl_state, buffers, count, frames, hostTime, rate);
}
