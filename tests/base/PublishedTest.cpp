/*
 * Checks that a published value can be replaced while other threads read it, without a reader ever
 * holding a freed one. Readers take a reading, a guard that keeps its value whole until it goes
 * out of scope, and writers hand over new values with publish. The first test runs both sides at
 * once and counts dead values and allocations; the second fixes when publish has to wait.
 */
#include "platform/base/Published.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/base/AllocationCounter.h"

namespace {

using namespace std::chrono_literals;

// Marks itself dead when freed, so a reader that still holds it can tell.
struct Value {
  explicit Value(int n) : number(n) {}
  ~Value() { alive = false; }
  int number;
  std::atomic<bool> alive{true};
};

TEST(PublishedTest, ReadersNeverSeeAFreedValueWhileWritersReplaceItAndReadingAllocatesNothing) {
  base::Published<Value> published(std::make_unique<const Value>(0));
  std::atomic<bool> stop{false};
  std::atomic<int> dead{0}, reads{0};
  std::atomic<std::size_t> allocations{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!stop) {
        testsupport::CountAllocations counting;
        const auto reading = published.read();
        // Taken straight after the read, so that only the read itself is measured.
        const auto n = counting.count();
        allocations += n;
        // Looking many times holds the reading open for longer, giving the writers a chance to
        // replace the value meanwhile.
        for (int i = 0; i < 50; ++i)
          if (!reading->alive) ++dead;
        ++reads;
      }
    });
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w)
    writers.emplace_back([&, w] {
      for (int i = 1; i <= 2000; ++i) published.publish(std::make_unique<const Value>(w * 10000 + i));
    });
  // Stopping waits for the writers and for 1000 readings in total, so that zero dead values cannot
  // come from readers that hardly ran.
  for (auto& t : writers) t.join();
  while (reads < 1000) std::this_thread::sleep_for(1ms);
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(dead.load(), 0);
  EXPECT_EQ(allocations.load(), 0u);
}

TEST(PublishedTest, PublishWaitsForAReadingThatBeganBeforeItAndNotForItsOwn) {
  base::Published<Value> published(std::make_unique<const Value>(1));
  std::atomic<bool> entered{false}, finished{false};
  std::thread reader([&] {
    const auto reading = published.read();
    entered = true;
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(reading->alive);
    finished = true;
  });
  while (!entered) std::this_thread::sleep_for(1ms);
  // The reader sets finished while it still holds its reading, so a publish that waits for that
  // reading cannot return before the flag is true.
  published.publish(std::make_unique<const Value>(2));
  EXPECT_TRUE(finished);
  reader.join();

  // From inside its own reading: no wait (it would never end), and the value
  // it reads stays whole until the reading is over.
  {
    const auto reading = published.read();
    // The reading still shows 2 although 3 is now published: a replaced value outlives publish
    // when the calling thread is the one reading it.
    published.publish(std::make_unique<const Value>(3));
    EXPECT_TRUE(reading->alive);
    EXPECT_EQ(reading->number, 2);
  }
  published.publish(std::make_unique<const Value>(4));
  EXPECT_EQ(published.read()->number, 4);
}

}  // namespace
