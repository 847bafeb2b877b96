/*
 * Runs the player's tasks on three paths: a thread that holds each delivery until its host time,
 * the main queue for timers and results, and a serial queue for loads. Deliveries go into a heap
 * under a mutex, and the thread takes out whichever is due first. Both timer calls rest on one
 * repeating timer, which lives as long as its handle is held.
 */
#include "engine/TLRecordingPlayerServices.h"

#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>

#include "platform/base/DispatchTimer.h"
#include "platform/base/Diagnostics.h"
#include "platform/base/HostClock.h"
#include "platform/base/MainQueue.h"
#include "platform/base/SerialQueue.h"

namespace {

// A serial queue whose tasks wait for their host time: one thread, the
// earliest task first, ties in the order they came.
class DeliveryQueue {
 public:
  DeliveryQueue() : thread_([this] { run(); }) {}
  ~DeliveryQueue() {
    {
      std::lock_guard lock(mutex_);
      // The thread leaves its loop at the next check of this flag, so tasks still queued are
      // dropped unrun; one already running is finished before the join returns.
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void at(std::uint64_t hostTime, std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push({hostTime, next_++, std::move(task)});
    }
    // The new task may be due before the one the thread sleeps for, so it must wake and look at
    // the top again.
    changed_.notify_all();
  }

 private:
  struct Item {
    std::uint64_t time, order;
    std::function<void()> task;
    // With std::greater the heap keeps its smallest item on top: of two tasks for time 500 with
    // orders 3 and 7, order 3 runs first.
    bool operator>(const Item& o) const { return time != o.time ? time > o.time : order > o.order; }
  };

  void run() {
    pthread_setname_np(pthread_self(), "tlm.playback");
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (tasks_.empty()) {
        changed_.wait(lock);
        continue;
      }
      const std::uint64_t now = base::hostTimeNow();
      if (tasks_.top().time > now) {
        changed_.wait_for(lock, std::chrono::nanoseconds(tasks_.top().time - now));
        continue;
      }
      // The top is const, hence the cast. Moving only the task out leaves time and order intact,
      // which pop still compares.
      auto task = std::move(const_cast<Item&>(tasks_.top()).task);
      tasks_.pop();
      // Tasks run unlocked, so one may itself queue another without deadlock and other threads
      // need not wait for it.
      lock.unlock();
      try {
        task();
      } catch (...) {
        base::reportCurrentException("com.zezev.tlm.recording-playback");
      }
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> tasks_;
  std::uint64_t next_ = 0;
  bool stopping_ = false;
  // Declared last so that the mutex, condition, heap and flag exist before run() starts using
  // them.
  std::thread thread_;
};

class HostServices final : public TLRecordingPlayerServices {
 public:
  std::shared_ptr<MidiClock> clock() override { return MidiClock::host(); }

  Handle every(double seconds, std::function<void()> task) override {
    auto timer = std::make_shared<base::DispatchTimer>(
        base::MainQueue::shared(), std::chrono::nanoseconds(base::secondsToHostTicks(seconds)),
        std::chrono::milliseconds(10), std::move(task));
    timer->start();
    return timer;
  }

  Handle after(double seconds, std::function<void()> task) override {
    // The timer underneath keeps firing until its handle is released; this flag turns every firing
    // after the first into nothing.
    auto fired = std::make_shared<bool>(false);
    return every(seconds, [fired, task = std::move(task)] {
      if (*fired) return;
      *fired = true;
      task();
    });
  }

  void deliverAt(std::uint64_t hostTime, std::function<void()> task) override {
    delivery_.at(hostTime, std::move(task));
  }

  std::shared_ptr<MidiSequencer> makeSequencer(std::shared_ptr<MidiSequence> sequence) override {
    return std::make_shared<MidiSequencer>(std::move(sequence));
  }

  void offMain(std::function<void()> task) override { load_.async(std::move(task)); }
  void onMain(std::function<void()> task) override { base::MainQueue::shared().async(std::move(task)); }

 private:
  DeliveryQueue delivery_;
  base::SerialQueue load_{"com.zezev.tlm.recording-load", base::Priority::UserInitiated};
};

}  // namespace

std::shared_ptr<TLRecordingPlayerServices> TLRecordingPlayerServices::host() {
  // Never destroyed: a delivery that holds the last player at exit would
  // otherwise end the delivery queue from its own thread.
  static const auto* services = new std::shared_ptr<TLRecordingPlayerServices>(std::make_shared<HostServices>());
  return *services;
}
