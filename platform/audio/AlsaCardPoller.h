#pragma once
// Hot-plug by polling, where udev cannot be reached (a sandbox without its
// netlink socket): the list of sound cards is read every interval, and the
// handler is called on the poller's thread whenever it differs from the last.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audio {

class AlsaCardPoller {
 public:
  using CardLister = std::function<std::vector<std::string>()>;
  // The system's cards (ALSA's card numbers and ids) unless a lister is given.
  explicit AlsaCardPoller(CardLister lister = nullptr,
                          std::chrono::milliseconds interval = std::chrono::milliseconds(1000));
  ~AlsaCardPoller();
  AlsaCardPoller(const AlsaCardPoller&) = delete;
  AlsaCardPoller& operator=(const AlsaCardPoller&) = delete;

  void start(std::function<void()> onChange);
  // Returns after the last call of the handler. Not from the handler itself.
  void stop();

  static std::vector<std::string> systemCards();

 private:
  void run();

  CardLister lister_;
  std::chrono::milliseconds interval_;
  std::function<void()> onChange_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace audio
