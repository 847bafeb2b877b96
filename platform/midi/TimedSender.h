#pragma once
// A thread of ours that runs each task at its host time, in time order (tasks
// of the same time in the order they came). Used for time-stamped sends: the
// thread asks for real-time scheduling, so a stamp is kept under load (MIDI
// clock above all).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace midi {

class TimedSender {
 public:
  TimedSender();
  // Tasks still waiting are dropped; a task running finishes first.
  ~TimedSender();
  TimedSender(const TimedSender&) = delete;
  TimedSender& operator=(const TimedSender&) = delete;

  // Runs the task on the sender thread at hostTime (soon when it is past). Any thread.
  void at(std::uint64_t hostTime, std::function<void()> task);
  std::size_t pending() const;

 private:
  struct Item {
    std::uint64_t time;
    std::uint64_t order;
    std::function<void()> task;
  };
  struct Later {
    bool operator()(const Item& a, const Item& b) const {
      return a.time != b.time ? a.time > b.time : a.order > b.order;
    }
  };
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::priority_queue<Item, std::vector<Item>, Later> items_;
  std::uint64_t nextOrder_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace midi
