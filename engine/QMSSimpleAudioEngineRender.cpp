// The engine's render-thread side: the host callbacks' answers and the
// metronome mix-in. No locks, no allocation, no logging.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/QMSSimpleAudioEngine.h"

namespace {
std::atomic<QMSSimpleAudioEngine::MetronomeRender> metronomeRender{nullptr};
}

void QMSSimpleAudioEngine::qms_set_metronome_render(MetronomeRender render) { metronomeRender.store(render); }

bool QMSSimpleAudioEngine::qmi_beat_and_tempo(void* user, double* beat, double* tempo) {
  if (beat) *beat = 1.0;
  if (tempo) *tempo = static_cast<QMSSimpleAudioEngine*>(user)->my_tempo.load(std::memory_order_relaxed);
  return true;
}

void QMSSimpleAudioEngine::tl_metronome_notify(void* user, units::AudioUnit::RenderPhase phase,
                                               const units::RenderContext& context) {
  const MetronomeRender render = metronomeRender.load(std::memory_order_relaxed);
  if (!render || phase != units::AudioUnit::RenderPhase::PostRender || context.frames == 0) return;
  auto* self = static_cast<QMSSimpleAudioEngine*>(user);
  float* scratch = self->tl_metronome_scratch;
  std::uint32_t done = 0;
  while (done < context.frames) {
    const std::uint32_t chunk = std::min<std::uint32_t>(context.frames - done, kMaxFrames);
    std::memset(scratch, 0, sizeof(float) * chunk);
    float* const buffers[1] = {scratch};
    const float peak = render(buffers, 1, chunk, done == 0 ? context.playOutHostTime : 0, self->tl_metronome_rate);
    if (peak > 0)
      for (std::uint32_t c = 0; c < context.output.channelCount; ++c) {
        float* out = context.output.channels[c] + done;
        for (std::uint32_t i = 0; i < chunk; ++i) out[i] += scratch[i];
      }
    done += chunk;
  }
}
