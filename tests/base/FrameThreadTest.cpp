#include "platform/base/FrameThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A render job that holds each frame until the test lets it go, and records
// on which thread every job ran.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  int open = 0;  // frames allowed to finish
  int started = 0;
  std::vector<int> rendered;
  std::thread::id renderThread, tearDownThread;
  int tearDowns = 0;
  std::atomic<int> changes{0};

  int render(std::unique_ptr<int>& frame) {
    std::unique_lock lock(mutex);
    renderThread = std::this_thread::get_id();
    ++started;
    cv.notify_all();
    cv.wait(lock, [&] { return open > 0; });
    --open;
    rendered.push_back(*frame);
    return *frame * 10;
  }
  void let(int frames) {
    std::lock_guard lock(mutex);
    open += frames;
    cv.notify_all();
  }
  bool waitStarted(int count) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 30s, [&] { return started >= count; });
  }
  base::FrameThread<std::unique_ptr<int>, int>::Jobs jobs(bool setUpSucceeds = true) {
    return {[setUpSucceeds] { return setUpSucceeds; },
            [this](std::unique_ptr<int>& frame) { return render(frame); },
            [this] {
              std::lock_guard lock(mutex);
              tearDownThread = std::this_thread::get_id();
              ++tearDowns;
            },
            [this] { ++changes; }};
  }
};

std::unique_ptr<int> frame(int n) { return std::make_unique<int>(n); }

TEST(FrameThreadTest, OneFrameWaitsWhileOneRendersAndResultsComeInOrder) {
  Gate gate;
  base::FrameThread<std::unique_ptr<int>, int> thread(gate.jobs());
  ASSERT_TRUE(thread.ready());
  auto first = frame(1), second = frame(2), third = frame(3);
  ASSERT_TRUE(thread.submit(first));
  ASSERT_TRUE(gate.waitStarted(1));
  // The slot is free again while the first renders: the second waits there,
  // and a third is refused, left with its owner to gather newer changes.
  EXPECT_TRUE(thread.canSubmit());
  ASSERT_TRUE(thread.submit(second));
  EXPECT_FALSE(thread.canSubmit());
  EXPECT_FALSE(thread.submit(third));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(*third, 3);
  EXPECT_TRUE(thread.busy());

  gate.let(1);
  ASSERT_TRUE(gate.waitStarted(2));
  ASSERT_TRUE(thread.submit(third));
  gate.let(2);
  thread.waitIdle();
  EXPECT_FALSE(thread.busy());
  EXPECT_EQ(thread.takeResults(), (std::vector<int>{10, 20, 30}));
  EXPECT_TRUE(thread.takeResults().empty());
  EXPECT_EQ(gate.rendered, (std::vector<int>{1, 2, 3}));
  EXPECT_NE(gate.renderThread, std::this_thread::get_id());
  // Each frame told its leaving the slot and its result (the last told just after).
  for (int i = 0; i < 3000 && gate.changes.load() < 6; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(gate.changes.load(), 6);
}

TEST(FrameThreadTest, StoppingFinishesTheFrameRenderingDropsTheOneWaitingAndTearsDownOnTheThread) {
  Gate gate;
  std::weak_ptr<int> waiting;
  {
    base::FrameThread<std::unique_ptr<int>, int> thread(gate.jobs());
    auto first = frame(1);
    ASSERT_TRUE(thread.submit(first));
    ASSERT_TRUE(gate.waitStarted(1));
    auto second = frame(2);
    ASSERT_TRUE(thread.submit(second));
    // The owner closes while the first is still rendering: it lets it end
    // from another thread a moment later.
    std::thread later([&] {
      std::this_thread::sleep_for(20ms);
      gate.let(1);
    });
    thread.stop();
    later.join();
    EXPECT_FALSE(thread.canSubmit());
    auto third = frame(3);
    EXPECT_FALSE(thread.submit(third));
  }
  EXPECT_EQ(gate.rendered, (std::vector<int>{1}));
  EXPECT_EQ(gate.tearDowns, 1);
  EXPECT_EQ(gate.tearDownThread, gate.renderThread);
}

TEST(FrameThreadTest, AFailedSetUpTakesNoFrameAndStillTearsDown) {
  Gate gate;
  {
    base::FrameThread<std::unique_ptr<int>, int> thread(gate.jobs(false));
    EXPECT_FALSE(thread.ready());
    EXPECT_FALSE(thread.canSubmit());
    auto first = frame(1);
    EXPECT_FALSE(thread.submit(first));
    EXPECT_FALSE(thread.busy());
  }
  EXPECT_EQ(gate.started, 0);
  EXPECT_EQ(gate.tearDowns, 1);
}

}  // namespace
