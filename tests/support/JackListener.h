#pragma once
// Another program on the test's JACK server: it hears what reaches its inputs
// and changes connections and the buffer size as a user's tools would.

#include <jack/jack.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

class JackListener {
 public:
  // A sound is a sample louder than `threshold`. With `quietFrames` 0 the
  // first sound of each cycle is kept; otherwise only sounds that follow at
  // least that many frames of quiet (the onsets of notes).
  explicit JackListener(std::uint32_t ports = 2, float threshold = 0, std::uint32_t quietFrames = 0);
  ~JackListener();
  JackListener(const JackListener&) = delete;
  JackListener& operator=(const JackListener&) = delete;

  bool ok() const { return client_ != nullptr; }
  jack_client_t* client() const { return client_; }
  // Connects the named output port to our input `port` (counted from 0).
  void connect(const char* from, int port);
  // Cycles the listener was called for.
  std::uint64_t cycles() const { return cycles_.load(); }
  // The frames of quiet on input 0 up to the end of the last cycle.
  std::uint64_t quietFrames() const { return quietSoFar_.load(std::memory_order_relaxed); }
  // The sounds kept on input 0, with the host
  // time (CLOCK_MONOTONIC ns) of its frame by JACK's clock, read in the cycle:
  // the first kMaxSounds of them.
  struct Sound {
    std::uint64_t hostTime = 0;
    float value = 0;
  };
  static constexpr std::size_t kMaxSounds = 256;
  std::vector<Sound> sounds() const;
  // What the named port is connected to.
  std::set<std::string> connections(const std::string& port) const;
  // The playback latency of the named port, at most, in frames.
  std::uint32_t playbackLatency(const std::string& port) const;

 private:
  static int process(jack_nframes_t frames, void* self);
  void listen(jack_nframes_t frames);

  const float threshold_;
  const std::uint32_t quietFrames_;
  std::atomic<std::uint64_t> quietSoFar_;  // written by the process thread
  jack_client_t* client_ = nullptr;
  std::vector<jack_port_t*> ports_;
  std::atomic<std::uint64_t> cycles_{0};
  Sound sounds_[kMaxSounds];
  std::atomic<std::size_t> soundCount_{0};
};

}  // namespace testsupport
