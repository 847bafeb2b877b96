#include "tests/support/JackListener.h"

#include <pthread.h>
#include <time.h>

#include <cmath>

#include "platform/audio/JackServer.h"

namespace testsupport {
namespace {
std::uint64_t monotonicNow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::uint64_t(t.tv_sec) * 1'000'000'000u + std::uint64_t(t.tv_nsec);
}
}  // namespace

JackListener::JackListener(std::uint32_t ports, float threshold, std::uint32_t quietFrames)
    : threshold_(threshold), quietFrames_(quietFrames), quietSoFar_(quietFrames) {
  // Opened as the program's own clients are: libjack frees the clients of a
  // process that are open at an open after their server shut down.
  client_ = audio::openJackClient("listener");
  if (!client_) return;
  for (std::uint32_t p = 0; p < ports; ++p)
    ports_.push_back(jack_port_register(client_, ("in_" + std::to_string(p + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                        JackPortIsInput, 0));
  jack_set_process_callback(client_, process, this);
  jack_activate(client_);
}

JackListener::~JackListener() {
  if (!client_) return;
  jack_deactivate(client_);
  audio::closeJackClient(client_);
}

void JackListener::connect(const char* from, int port) { jack_connect(client_, from, jack_port_name(ports_[port])); }

std::vector<JackListener::Sound> JackListener::sounds() const {
  const std::size_t count = soundCount_.load(std::memory_order_acquire);
  return std::vector<Sound>(sounds_, sounds_ + count);
}

std::set<std::string> JackListener::connections(const std::string& port) const {
  std::set<std::string> out;
  if (const char** names = jack_port_get_connections(jack_port_by_name(client_, port.c_str()))) {
    for (const char** n = names; *n; ++n) out.insert(*n);
    jack_free(names);
  }
  return out;
}

std::uint32_t JackListener::playbackLatency(const std::string& port) const {
  jack_latency_range_t range{};
  jack_port_get_latency_range(jack_port_by_name(client_, port.c_str()), JackPlaybackLatency, &range);
  return range.max;
}

// The server's process thread. The buffers of clients in one process are
// handed over through futexes in the server's shared memory, which the thread
// sanitizer cannot see (tests/tsan-suppressions.txt names this file).
int JackListener::process(jack_nframes_t frames, void* arg) {
  // libjack cancels the process thread asynchronously when the client closes:
  // never inside this callback.
  int cancelState = 0;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
  static_cast<JackListener*>(arg)->listen(frames);
  pthread_setcancelstate(cancelState, nullptr);
  return 0;
}

void JackListener::listen(jack_nframes_t frames) {
  JackListener* self = this;
  self->cycles_.fetch_add(1);
  std::size_t count = self->soundCount_.load(std::memory_order_relaxed);
  const auto* in = static_cast<const float*>(jack_port_get_buffer(self->ports_[0], frames));
  std::uint64_t quiet = self->quietSoFar_.load(std::memory_order_relaxed);
  for (jack_nframes_t f = 0; f < frames; ++f) {
    if (std::fabs(in[f]) <= self->threshold_) {
      ++quiet;
      continue;
    }
    const bool onset = quiet >= self->quietFrames_;
    quiet = 0;
    if (!onset || count >= kMaxSounds) continue;
    const jack_time_t usecs = jack_frames_to_time(self->client_, jack_last_frame_time(self->client_) + f);
    // The two clocks read together: the least interrupted of a few readings.
    std::uint64_t offset = 0, span = ~std::uint64_t(0);
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::uint64_t before = monotonicNow();
      const std::uint64_t jack = jack_get_time() * 1000u;
      const std::uint64_t after = monotonicNow();
      if (after - before >= span) continue;
      span = after - before;
      offset = before + span / 2 - jack;
    }
    self->sounds_[count] = {usecs * 1000u + offset, in[f]};
    self->soundCount_.store(++count, std::memory_order_release);
    // Without a quiet span asked for, the first sound of each cycle only.
    if (self->quietFrames_ == 0) break;
  }
  self->quietSoFar_.store(quiet, std::memory_order_relaxed);
}

}  // namespace testsupport
