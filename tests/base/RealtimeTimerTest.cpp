/*
 * Drives a periodic timer with handlers that stall, block or cancel it, and checks how often they
 * run. The handler runs on another thread than the test body, so the two share atomics and a
 * mutex, and the test polls with waitFor instead of assuming exact timing. Short sleeps afterwards
 * give an unwanted fire time to show itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/base/RealtimeTimer.h"
#include "tests/support/WaitFor.h"

namespace {

using namespace std::chrono_literals;

TEST(RealtimeTimerTest, AStallDropsTheMissedFiresInsteadOfCatchingUp) {
  std::atomic<int> fires{0};
  base::RealtimeTimer timer("test timer", 10, [&] {
    // The first fire holds the thread up for ten periods.
    if (fires.fetch_add(1) == 0) std::this_thread::sleep_for(100ms);
  });
  timer.arm(10ms);
  ASSERT_TRUE(testsupport::waitFor([&] { return fires.load() >= 3; }));
  // The periods the stall covered were dropped, not fired in a burst after it.
  EXPECT_GE(timer.droppedFires(), 5u);
  timer.cancel();
}

TEST(RealtimeTimerTest, SuspendAndCancelWaitForAFireInFlight) {
  std::mutex gate;
  // Holding the gate keeps the first fire stuck inside its handler for as long as the test wants.
  std::unique_lock held(gate);
  std::atomic<int> fires{0};
  std::atomic<bool> inFire{false};
  base::RealtimeTimer timer("test timer", 10, [&] {
    inFire = true;
    std::lock_guard wait(gate);
    fires.fetch_add(1);
    inFire = false;
  });
  timer.arm(5ms);
  ASSERT_TRUE(testsupport::waitFor([&] { return inFire.load(); }));
  std::atomic<bool> suspended{false};
  std::thread suspender([&] {
    timer.suspend();
    suspended = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(suspended.load());
  held.unlock();
  suspender.join();
  EXPECT_FALSE(inFire.load());
  // With suspend() back, this count must stand until resume(); six periods of 5 ms pass in the
  // sleep below.
  const int atSuspend = fires.load();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(fires.load(), atSuspend);

  timer.resume();
  ASSERT_TRUE(testsupport::waitFor([&] { return fires.load() > atSuspend; }));
  timer.cancel();
  const int atCancel = fires.load();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(fires.load(), atCancel);
}

TEST(RealtimeTimerTest, AHandlerMayCancelItsOwnTimer) {
  std::atomic<int> fires{0};
  // The lambda needs the timer's address before the timer exists, so it goes through this pointer,
  // set before arm() starts the fires.
  base::RealtimeTimer* self = nullptr;
  base::RealtimeTimer timer("test timer", 10, [&] {
    fires.fetch_add(1);
    self->cancel();
  });
  self = &timer;
  timer.arm(1ms);
  ASSERT_TRUE(testsupport::waitFor([&] { return fires.load() == 1; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(fires.load(), 1);
}

}  // namespace
