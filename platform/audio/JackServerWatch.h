#pragma once
// Notices a JACK server that starts or goes away, for the device list: while
// a server runs it holds a client without ports (which takes no part in the
// server's cycles) to hear of the shutdown; while none runs it tries again
// every kRetryInterval. It never starts a server. Its last look stands for
// the device list: while it found none, the list need not ask again.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace audio {

class JackServerWatch {
 public:
  static constexpr std::chrono::milliseconds kRetryInterval{1000};

  // `changed` runs on the watch's own thread each time the server comes or goes.
  explicit JackServerWatch(std::function<void()> changed);
  // Returns once `changed` has run its last time.
  ~JackServerWatch();

  // Whether the last look found no server running (or the one it held went
  // away); false until the first look. Until a server appears and `changed`
  // tells of it, no server runs. Any thread.
  bool serverAbsent() const { return absent_.load(std::memory_order_acquire); }

  JackServerWatch(const JackServerWatch&) = delete;
  JackServerWatch& operator=(const JackServerWatch&) = delete;

 private:
  void run();
  // False when stopped before `time` passed.
  bool pause(std::chrono::milliseconds time) const;

  const std::function<void()> changed_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> absent_{false};
  std::thread thread_;
};

}  // namespace audio
