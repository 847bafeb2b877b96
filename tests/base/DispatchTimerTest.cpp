#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/DispatchTimer.h"
#include "platform/base/MainQueue.h"
#include "platform/base/SerialQueue.h"

using namespace std::chrono_literals;

TEST(DispatchTimerTest, FiresRepeatedlyOnItsQueue) {
  base::SerialQueue queue("timer");
  std::atomic<int> fires{0};
  std::atomic<bool> onQueue{true};
  base::DispatchTimer timer(queue, 5ms, 1ms, [&] {
    if (!queue.isCurrent()) onQueue = false;
    ++fires;
  });
  timer.start();
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (fires < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  timer.cancel();
  EXPECT_GE(fires.load(), 3);
  EXPECT_TRUE(onQueue);
}

TEST(DispatchTimerTest, NoHandlerRunsAfterCancelReturns) {
  base::SerialQueue queue("timer");
  std::atomic<bool> cancelled{false};
  std::atomic<int> lateFires{0};
  std::atomic<int> fires{0};
  base::DispatchTimer timer(queue, 1ms, 0ms, [&] {
    ++fires;
    std::this_thread::sleep_for(3ms);  // still running when cancel is called
    if (cancelled) ++lateFires;
  });
  timer.start();
  while (fires == 0) std::this_thread::sleep_for(1ms);
  timer.cancel();
  cancelled = true;
  std::this_thread::sleep_for(30ms);
  queue.sync([] {});
  EXPECT_EQ(lateFires.load(), 0);
  EXPECT_TRUE(timer.isCancelled());
}

TEST(DispatchTimerTest, CancelFromInsideTheHandlerStopsIt) {
  auto& main = base::MainQueue::shared();
  int fires = 0;
  base::DispatchTimer* self = nullptr;
  base::DispatchTimer timer(main, 2ms, 0ms, [&] {
    ++fires;
    self->cancel();
  });
  self = &timer;
  timer.start();
  main.runUntil([&] { return fires > 0; }, 2s);
  main.runUntil([] { return false; }, 30ms);
  EXPECT_EQ(fires, 1);
}
