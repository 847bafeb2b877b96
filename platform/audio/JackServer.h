#pragma once
// What the audio layer knows of a JACK server (jackd, or PipeWire's JACK
// interface): it is one output device whose channels are the server's system
// playback ports and whose rate and buffer size are the server's. Nothing here
// ever starts a server: clients open with JackNoStartServer, so where none
// runs the device is simply absent. The server is the one libjack picks
// (JACK_DEFAULT_SERVER, else "default").

#include <cstdint>
#include <string>
#include <vector>

struct _jack_client;

namespace audio {

// The device's stable UID and the name it is listed with.
inline constexpr char kJackDeviceUid[] = "jack";
inline constexpr char kJackDeviceName[] = "JACK";

struct JackServerInfo {
  double sampleRate = 0;
  std::uint32_t bufferFrames = 0;
  // Full names of the system playback ports, in the server's order.
  std::vector<std::string> playbackPorts;
  // The channels the device offers: one per playback port, stereo when the
  // server has none (its ports are then the user's to connect).
  std::uint32_t channels() const {
    return playbackPorts.empty() ? 2u : static_cast<std::uint32_t>(playbackPorts.size());
  }
};

// Opens a client of the running server without ever starting one: null when
// none runs. A running server now and then fails an open under load (a
// communication error, not an absent server); that open is tried again.
// Any thread but a JACK callback.
_jack_client* openJackClient(const char* name);

// Opens a short-lived client to read the running server's format and ports.
// -ENODEV when no server runs. Any thread but a JACK callback.
int probeJackServer(JackServerInfo* out);

// Full names of the server's system playback ports, in the server's order.
std::vector<std::string> jackPlaybackPorts(_jack_client* client);

// libjack prints every failed connection attempt; failures reach our callers
// as statuses instead. Idempotent, any thread.
void quietJackLibrary();

}  // namespace audio
