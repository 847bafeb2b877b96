#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/base/Diagnostics.h"
#include "platform/base/DispatchTimer.h"
#include "platform/base/GlobalQueue.h"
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
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (fires == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_GT(fires.load(), 0);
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

TEST(DispatchTimerTest, OnAConcurrentQueueTheHandlerNeverOverlapsItselfAndCancelsFromInside) {
  // A handler slower than the interval on the global pool: the next fire must
  // wait for it, or two workers run it at once and a cancel from inside one of
  // them waits forever for the other.
  auto& pool = base::globalQueue(base::Priority::Default);
  std::atomic<int> inside{0}, overlaps{0}, fires{0};
  std::atomic<bool> cancelReturned{false};
  // Held by pointer so that a deadlocked timer is left behind instead of hanging the test.
  base::DispatchTimer* timer = nullptr;
  timer = new base::DispatchTimer(pool, 1ms, 0ms, [&] {
    if (++inside > 1) ++overlaps;
    std::this_thread::sleep_for(5ms);
    if (++fires == 4) {
      timer->cancel();
      cancelReturned = true;
    }
    --inside;
  });
  timer->start();
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!cancelReturned && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(cancelReturned) << "cancel from inside the handler did not return";
  delete timer;
  EXPECT_EQ(overlaps.load(), 0);
}

TEST(DispatchTimerTest, CancelFromAWorkerTheMainThreadWaitsForDoesNotDeadlock) {
  // A fire is queued on the main queue while the main thread waits for a worker
  // that cancels the timer: the queued fire is not running, so cancel returns.
  auto& main = base::MainQueue::shared();
  base::SerialQueue worker("worker");
  std::atomic<int> fires{0};
  base::DispatchTimer timer(main, 1ms, 0ms, [&] { ++fires; });
  timer.start();
  std::this_thread::sleep_for(10ms);  // a fire is waiting on the main queue
  worker.sync([&] { timer.cancel(); });
  main.runUntil([] { return false; }, 20ms);
  EXPECT_EQ(fires.load(), 0);
}

TEST(DispatchTimerTest, AHandlerThatThrowsDoesNotHoldACancelFromAnotherThread) {
  // The main queue reports the handler's exception and goes on, so fires keep
  // coming while the other thread cancels; none of them may escape the pump.
  base::setDiagnosticSink([](int, const std::string&) {});
  auto& main = base::MainQueue::shared();
  std::atomic<int> fires{0};
  base::DispatchTimer timer(main, 1ms, 0ms, [&] {
    ++fires;
    throw std::runtime_error("handler failed");
  });
  timer.start();
  ASSERT_TRUE(main.runUntil([&] { return fires > 1; }, 5s));
  std::atomic<bool> cancelled{false};
  std::thread other([&] {
    timer.cancel();
    cancelled = true;
  });
  const bool returned = main.runUntil([&] { return cancelled.load(); }, 5s);
  other.join();
  EXPECT_TRUE(returned);
  base::setDiagnosticSink(nullptr);
}
