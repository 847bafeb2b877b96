#pragma once
// A thread that renders frames handed to it one at a time (the GL surface's
// render thread). There is one slot: a frame waits there while the one before
// it renders, and the slot takes no second frame, so frames are never queued,
// skipped or reordered; a caller that finds the slot taken gathers its changes
// into the next frame, which then shows the newest state. Results are kept in
// order until taken. The jobs run on the thread: `setUp` once first, `render`
// per frame, `tearDown` once last (also when set-up failed); `changed` whenever
// a frame left the slot or a result is ready, so the owner can come and look.
// Every other member is for the owning thread.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace base {

template <class Frame, class Result>
class FrameThread {
 public:
  struct Jobs {
    std::function<bool()> setUp;
    std::function<Result(Frame&)> render;
    std::function<void()> tearDown;
    std::function<void()> changed;
  };

  // Starts the thread and waits for its set-up.
  explicit FrameThread(Jobs jobs) : jobs_(std::move(jobs)) {
    thread_ = std::thread([this] { loop(); });
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return setUpDone_; });
  }
  ~FrameThread() { stop(); }
  // The frame rendering finishes; a frame still waiting is dropped; then
  // `tearDown` runs and the thread ends. Nothing is taken after.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      slot_.reset();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  FrameThread(const FrameThread&) = delete;
  FrameThread& operator=(const FrameThread&) = delete;

  // Whether set-up succeeded; no frame is taken otherwise.
  bool ready() const { return ready_; }
  bool canSubmit() const {
    std::lock_guard lock(mutex_);
    return ready_ && !slot_ && !stopping_;
  }
  // Takes `frame` (moved from) into the slot; false, leaving it, when the slot is taken.
  bool submit(Frame& frame) {
    {
      std::lock_guard lock(mutex_);
      if (!ready_ || slot_ || stopping_) return false;
      slot_.emplace(std::move(frame));
    }
    wake_.notify_all();
    return true;
  }
  // A frame waits or renders.
  bool busy() const {
    std::lock_guard lock(mutex_);
    return slot_.has_value() || rendering_;
  }
  std::vector<Result> takeResults() {
    std::lock_guard lock(mutex_);
    return std::exchange(results_, {});
  }
  // Until every frame handed over has rendered.
  void waitIdle() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !slot_ && !rendering_; });
  }

 private:
  void loop() {
    const bool ok = jobs_.setUp ? jobs_.setUp() : true;
    {
      std::lock_guard lock(mutex_);
      ready_ = ok;
      setUpDone_ = true;
    }
    wake_.notify_all();
    while (ok) {
      std::optional<Frame> frame;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || slot_.has_value(); });
        if (stopping_) break;
        frame.swap(slot_);
        rendering_ = true;
      }
      if (jobs_.changed) jobs_.changed();
      Result result = jobs_.render(*frame);
      {
        std::lock_guard lock(mutex_);
        results_.push_back(std::move(result));
        rendering_ = false;
      }
      wake_.notify_all();
      if (jobs_.changed) jobs_.changed();
    }
    if (jobs_.tearDown) jobs_.tearDown();
  }

  Jobs jobs_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Frame> slot_;
  std::vector<Result> results_;
  bool rendering_ = false;
  bool stopping_ = false;
  bool setUpDone_ = false;
  bool ready_ = false;
  std::thread thread_;
};

}  // namespace base
