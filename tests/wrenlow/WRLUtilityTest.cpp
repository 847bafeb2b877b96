/*
 * Checks the collection helpers, the hops to the main thread and the repeating timer. The threaded
 * tests need the main queue pumped or the serial queue drained before their results can be read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/MainQueue.h"
#include "platform/base/SerialQueue.h"
#include "wrenlow/WRLUtility.h"
#include "tests/support/WaitFor.h"

using namespace std::chrono_literals;

TEST(WRLUtilityTest, CollectionHelpers) {
  const std::vector<int> v{3, 1, 2, 3, 1};
  EXPECT_EQ(kj_filter(v, [](int x) { return x > 1; }), (std::vector<int>{3, 2, 3}));
  EXPECT_EQ(kj_map(v, [](int x) { return std::to_string(x); }).front(), "3");
  // Removes every occurrence of 3, not just one for each entry in the second list.
  EXPECT_EQ(kj_minus(v, std::vector<int>{3}), (std::vector<int>{1, 2, 1}));
  EXPECT_EQ(kj_unique(v), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(kj_sort(v, [](int x) { return x; }), (std::vector<int>{1, 1, 2, 3, 3}));
  EXPECT_EQ(kj_sort_desc(v, [](int x) { return x; }), (std::vector<int>{3, 3, 2, 1, 1}));
  EXPECT_EQ(kj_reversedArray(v), (std::vector<int>{1, 3, 2, 1, 3}));
  // Key 1 holds the odd values 3, 1, 3 and 1, hence four.
  EXPECT_EQ(kj_groupByKeyPath(v, [](int x) { return x % 2; })[1].size(), 4u);
  EXPECT_EQ(kj_trim("  \tC#3 \n"), "C#3");
  EXPECT_EQ(kj_trim("   "), "");
}

TEST(WRLUtilityTest, MainThreadHopsRunInlineOnMainAndQueuedFromWorkers) {
  bool inlineRan = false;
  KJ_MainThread([&] { inlineRan = true; });
  EXPECT_TRUE(inlineRan);
  std::atomic<bool> hopped{false}, waited{false};
  std::thread worker([&] {
    KJ_MainThread([&] { hopped = base::MainQueue::isMainThread(); });
    KJ_MainThreadWait([&] { waited = base::MainQueue::isMainThread(); });
    EXPECT_TRUE(waited);
  });
  // The worker's waiting hop blocks until the main queue runs it, so the queue must be pumped
  // before the join; joining first would deadlock.
  base::MainQueue::shared().runUntil([&] { return waited.load(); }, 2s);
  worker.join();
  EXPECT_TRUE(hopped);
}

TEST(WRLUtilityTest, CancelledTimerNeverFiresAgain) {
  base::SerialQueue queue("meter");
  std::atomic<int> fires{0};
  auto timer = kj_createDispatchTimer_leeway_queue_block(2ms, 0ms, queue, [&] { ++fires; });
  ASSERT_TRUE(testsupport::waitFor([&] { return fires >= 2; }));
  kj_cancelTimer(timer);
  EXPECT_FALSE(timer);
  const int atCancel = fires;
  std::this_thread::sleep_for(20ms);
  // An empty block on the serial queue returns after the blocks queued before it, so a late firing
  // would be counted before the comparison.
  queue.sync([] {});
  EXPECT_EQ(fires.load(), atCancel);
}
