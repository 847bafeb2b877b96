#pragma once
// Inside the JACK output: the client and what its callbacks share. Made and
// torn down by JackOutput off the server's threads; the callbacks
// (JackOutputRender.cpp) only read it and set its atomics.

#include <jack/jack.h>

#include <atomic>
#include <vector>

#include "platform/audio/JackOutput.h"

namespace audio {

struct JackOutput::Client {
  jack_client_t* client = nullptr;
  std::vector<jack_port_t*> ports;
  std::vector<float> interleaved;   // kMaxFrames x channels
  std::vector<float*> portBuffers;  // one per port, set each cycle
  RenderCallback render;
  std::uint32_t channels = 0;
  double sampleRate = 0;
  std::uint32_t openedFrames = 0;
  std::atomic<std::uint32_t> bufferFrames{0};
  std::atomic<std::uint32_t> latencyFrames{0};
  std::atomic<std::uint64_t> xruns{0};
  std::atomic<std::uint64_t> nonFinite{0};
  std::atomic<std::uint64_t> clipped{0};
  std::atomic<bool> lost{false};  // the watcher saw the server shut down
  std::atomic<bool> formatChanged{false};

  static int process(jack_nframes_t frames, void* self);
  static void renderCycle(Client& client, jack_nframes_t frames);
  static int xrun(void* self);
  static int bufferSize(jack_nframes_t frames, void* self);
  static int sampleRateChanged(jack_nframes_t rate, void* self);
};

}  // namespace audio
