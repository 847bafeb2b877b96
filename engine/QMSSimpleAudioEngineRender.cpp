// The engine's render-thread side: the host callbacks' answers and the
// metronome mix-in. No locks, no allocation, no logging.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/QMSSimpleAudioEngine.h"

namespace {
// Atomic because it is set outside the render callbacks and read inside them, where a lock is not
// allowed.
std::atomic<QMSSimpleAudioEngine::MetronomeRender> metronomeRender{nullptr};
}

// One function serves every engine in the process; null turns the mix-in off.
void QMSSimpleAudioEngine::qms_set_metronome_render(MetronomeRender render) { metronomeRender.store(render); }

// `user` is the engine itself, passed as a plain pointer. A caller may pass null for any answer it
// does not want.
bool QMSSimpleAudioEngine::qmi_beat_and_tempo(void* user, double* beat, double* tempo) {
  QMSHostTransport& transport = static_cast<QMSSimpleAudioEngine*>(user)->my_transport;
  if (beat) *beat = transport.beat();
  if (tempo) *tempo = transport.tempo();
  return true;
}

bool QMSSimpleAudioEngine::qmi_musical_time_location(void* user, std::uint32_t* framesToNextBeat, float* numerator,
                                                     std::uint32_t* denominator, double* downBeat) {
  auto* self = static_cast<QMSSimpleAudioEngine*>(user);
  // The distance to the beat is counted in frames, so it needs the engine's sample rate as well as
  // the transport's position.
  if (framesToNextBeat) *framesToNextBeat = self->my_transport.framesToNextBeat(self->my_sample_rate);
  if (numerator) *numerator = float(QMSHostTransport::kBeatsPerBar);
  if (denominator) *denominator = QMSHostTransport::kBeatUnit;
  if (downBeat) *downBeat = self->my_transport.measureDownBeat();
  return true;
}

// The graph renders only while it runs, and then it plays; there is no loop.
bool QMSSimpleAudioEngine::qmi_transport_state(void* user, bool* playing, bool* changed, double* frame, bool* cycling,
                                               double* cycleStart, double* cycleEnd) {
  if (playing) *playing = true;
  if (changed) *changed = false;
  if (frame) *frame = static_cast<QMSSimpleAudioEngine*>(user)->my_transport.frame();
  if (cycling) *cycling = false;
  if (cycleStart) *cycleStart = 0;
  if (cycleEnd) *cycleEnd = 0;
  return true;
}

void QMSSimpleAudioEngine::qmi_transport_notify(void* user, units::AudioUnit::RenderPhase phase,
                                                const units::RenderContext& context) {
  // Advancing on one phase only moves the transport once per slice; counting the other phases too
  // would add the same frames again.
  if (phase != units::AudioUnit::RenderPhase::PostRender) return;
  static_cast<QMSSimpleAudioEngine*>(user)->my_transport.advance(context.frames, context.sampleRate);
}

void QMSSimpleAudioEngine::tl_metronome_notify(void* user, units::AudioUnit::RenderPhase phase,
                                               const units::RenderContext& context) {
  // Loaded once, so the null check and every call below use the same function even if another is
  // set meanwhile.
  const MetronomeRender render = metronomeRender.load(std::memory_order_relaxed);
  if (!render || phase != units::AudioUnit::RenderPhase::PostRender || context.frames == 0) return;
  auto* self = static_cast<QMSSimpleAudioEngine*>(user);
  float* scratch = self->tl_metronome_scratch;
  std::uint32_t done = 0;
  while (done < context.frames) {
    // Keeps each pass within kMaxFrames: a slice of two and a half times that size takes three
    // passes, the last one half as long.
    const std::uint32_t chunk = std::min<std::uint32_t>(context.frames - done, kMaxFrames);
    // The scratch still holds the samples of the pass before, which would otherwise sound again.
    std::memset(scratch, 0, sizeof(float) * chunk);
    float* const buffers[1] = {scratch};
    // The host time goes with the slice's first frame, so only the first pass gets it and later
    // ones get 0.
    const float peak = render(buffers, 1, chunk, done == 0 ? context.playOutHostTime : 0, self->tl_metronome_rate);
    // A peak of 0 means there is nothing to add, and the mixing is skipped.
    if (peak > 0)
      for (std::uint32_t c = 0; c < context.output.channelCount; ++c) {
        // The same mono click is added to each channel, on top of what the graph already rendered;
        // `done` shifts it to this pass's place.
        float* out = context.output.channels[c] + done;
        for (std::uint32_t i = 0; i < chunk; ++i) out[i] += scratch[i];
      }
    done += chunk;
  }
}
