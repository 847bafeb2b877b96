// The JACK output's callbacks, on the server's process and notification
// threads: no allocation, no lock, no log.
#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "platform/audio/JackOutputClient.h"
#include "platform/base/Denormals.h"
#include "platform/base/HostClock.h"

namespace audio {
namespace {

// JACK's clock and the host's read at one moment: of a few tries, the one
// least interrupted between its two host readings.
jack_time_t jackTimeAndHostTime(std::uint64_t* host) {
  std::uint64_t bestSpan = ~std::uint64_t(0);
  jack_time_t jack = 0;
  for (int attempt = 0; attempt < 3 && bestSpan > 20'000; ++attempt) {
    const std::uint64_t before = base::hostTimeNow();
    const jack_time_t now = jack_get_time();
    const std::uint64_t after = base::hostTimeNow();
    if (after - before < bestSpan) {
      bestSpan = after - before;
      jack = now;
      *host = before + (after - before) / 2;
    }
  }
  return jack;
}

}  // namespace

int JackOutput::Client::process(jack_nframes_t frames, void* arg) {
  // libjack ends a client's process thread with an asynchronous cancel when
  // the client is deactivated or closed, wherever the thread is: unwinding the
  // render from within can end the program. The cancel waits for our return.
  int cancelState = 0;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
  auto* self = static_cast<Client*>(arg);
  const std::uint32_t channels = self->channels;
  for (std::uint32_t c = 0; c < channels; ++c)
    self->portBuffers[c] = static_cast<float*>(jack_port_get_buffer(self->ports[c], frames));
  if (frames > kMaxFrames) {
    for (float* port : self->portBuffers) std::memset(port, 0, sizeof(float) * frames);
  } else {
    renderCycle(*self, frames);
  }
  pthread_setcancelstate(cancelState, nullptr);
  return 0;
}

void JackOutput::Client::renderCycle(Client& client, jack_nframes_t frames) {
  Client* self = &client;
  const std::uint32_t channels = self->channels;
  base::flushDenormalsOnThisThread();

  // The cycle's first frame is heard the ports' playback latency after the
  // cycle started; the server's filtered period gives the frame length.
  std::uint64_t hostNow = 0;
  const jack_time_t jackNow = jackTimeAndHostTime(&hostNow);
  double nanosPerFrame = 1e9 / self->sampleRate;
  std::uint64_t cycleStart = hostNow;
  jack_nframes_t cycleFrames = 0;
  jack_time_t cycleUsecs = 0, nextUsecs = 0;
  float periodUsecs = 0;
  if (jack_get_cycle_times(self->client, &cycleFrames, &cycleUsecs, &nextUsecs, &periodUsecs) == 0) {
    if (jackNow >= cycleUsecs) cycleStart = hostNow - (jackNow - cycleUsecs) * 1000u;
    if (periodUsecs > 0) nanosPerFrame = periodUsecs * 1000.0 / frames;
  }
  const std::uint64_t playOut =
      cycleStart + static_cast<std::uint64_t>(self->latencyFrames.load(std::memory_order_relaxed) * nanosPerFrame);

  float* buffer = self->interleaved.data();
  const std::size_t count = std::size_t(frames) * channels;
  std::fill(buffer, buffer + count, 0.0f);
  self->render(buffer, frames, channels, playOut);
  const SampleFaults faults = convertSamples(buffer, count, SampleFormat::Float32, buffer);
  if (faults.nonFinite) self->nonFinite.fetch_add(faults.nonFinite, std::memory_order_relaxed);
  if (faults.clipped) self->clipped.fetch_add(faults.clipped, std::memory_order_relaxed);
  for (std::uint32_t c = 0; c < channels; ++c) {
    float* port = self->portBuffers[c];
    for (jack_nframes_t f = 0; f < frames; ++f) port[f] = buffer[std::size_t(f) * channels + c];
  }
}

int JackOutput::Client::xrun(void* arg) {
  static_cast<Client*>(arg)->xruns.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

int JackOutput::Client::bufferSize(jack_nframes_t frames, void* arg) {
  auto* self = static_cast<Client*>(arg);
  self->bufferFrames.store(frames, std::memory_order_relaxed);
  if (frames != self->openedFrames) self->formatChanged.store(true, std::memory_order_release);
  return 0;
}

int JackOutput::Client::sampleRateChanged(jack_nframes_t rate, void* arg) {
  auto* self = static_cast<Client*>(arg);
  if (rate != self->sampleRate) self->formatChanged.store(true, std::memory_order_release);
  return 0;
}

}  // namespace audio
