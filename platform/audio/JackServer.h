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

// Every client of the process opens and closes here. Once a server has shut
// down, libjack closes and frees every client of the process still open at
// the next open, behind its owner's back. So from the first shutdown notice
// no client opens (null, as with no server) until every client opened here
// has been closed.
//
// A client has one owner, who alone closes it, exactly once, never from a
// JACK callback and never while another call on it runs; after a shutdown
// notice the owner still closes it. Its shutdown notice is taken here (the
// callback sets an atomic and touches nothing that a close frees); owners ask
// jackClientLost. Any thread but a JACK callback.
_jack_client* openJackClient(const char* name);
void closeJackClient(_jack_client* client);
// Whether the server of `client` (open, from openJackClient) has shut down.
bool jackClientLost(_jack_client* client);
// How many times this thread asked libjack to open a client (tests).
std::uint64_t jackOpensOnThisThread();

// The running server's format and ports, read through a client already open
// when there is one, else through a short-lived client. -ENODEV when no server
// runs, or when the one the open clients belong to has shut down. Any thread
// but a JACK callback.
int probeJackServer(JackServerInfo* out);

// Full names of the server's system playback ports, in the server's order.
std::vector<std::string> jackPlaybackPorts(_jack_client* client);

// libjack prints every failed connection attempt; failures reach our callers
// as statuses instead. Idempotent, any thread.
void quietJackLibrary();

}  // namespace audio
