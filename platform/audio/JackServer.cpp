#include "platform/audio/JackServer.h"

#include <jack/jack.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace audio {
namespace {
constexpr int kOpenAttempts = 3;
constexpr auto kOpenRetry = std::chrono::milliseconds(20);
void quiet(const char*) {}
}  // namespace

void quietJackLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
  });
}

std::vector<std::string> jackPlaybackPorts(jack_client_t* client) {
  std::vector<std::string> out;
  // The hardware's playback ports take audio in: physical inputs.
  if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput)) {
    for (const char** p = ports; *p; ++p) out.emplace_back(*p);
    jack_free(ports);
  }
  return out;
}

jack_client_t* openJackClient(const char* name) {
  quietJackLibrary();
  for (int attempt = 0;; ++attempt) {
    jack_status_t status{};
    if (jack_client_t* client = jack_client_open(name, JackNoStartServer, &status)) return client;
    // No server to reach (JackServerFailed) is an answer; a server that
    // answered with an error is asked again.
    if ((status & JackServerFailed) || !(status & JackServerError) || attempt + 1 == kOpenAttempts) return nullptr;
    std::this_thread::sleep_for(kOpenRetry);
  }
}

int probeJackServer(JackServerInfo* out) {
  jack_client_t* client = openJackClient("Tolvane probe");
  if (!client) return -ENODEV;
  JackServerInfo info;
  info.sampleRate = jack_get_sample_rate(client);
  info.bufferFrames = jack_get_buffer_size(client);
  info.playbackPorts = jackPlaybackPorts(client);
  jack_client_close(client);
  *out = std::move(info);
  return 0;
}

}  // namespace audio
