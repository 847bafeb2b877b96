#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/base/MpscRing.h"
#include "tests/base/AllocationCounter.h"

using namespace std::chrono_literals;

namespace {

struct Item {
  std::uint32_t producer;
  std::uint32_t index;
};

TEST(MpscRingTest, RefusesWhenFullKeepsOrderAndAcceptsOnceDrained) {
  base::MpscRing<Item> ring(5);  // rounded up to 8
  ASSERT_EQ(ring.capacity(), 8u);
  Item item{};
  EXPECT_FALSE(ring.pop(item));
  testsupport::CountAllocations allocations;
  // Three times round, so the indices wrap past the end of the cells.
  for (std::uint32_t round = 0; round < 3; ++round) {
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_TRUE(ring.push({round, i}));
    EXPECT_FALSE(ring.push({round, 99}));
    for (std::uint32_t i = 0; i < 8; ++i) {
      ASSERT_TRUE(ring.pop(item));
      EXPECT_EQ(item.producer, round);
      EXPECT_EQ(item.index, i);
    }
    EXPECT_FALSE(ring.pop(item));
  }
  EXPECT_EQ(allocations.count(), 0u);
}

// Pushes kEach items from each producer while the consumer pops at the same
// time through a small ring, so it runs full and empty many times.
void pushAndPopAtOnce(int producers) {
  constexpr std::uint32_t kEach = 20000;
  base::MpscRing<Item> ring(64);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&, p] {
      for (std::uint32_t i = 0; i < kEach;) {
        if (ring.push({static_cast<std::uint32_t>(p), i})) {
          ++i;
        } else if (std::chrono::steady_clock::now() > deadline) {
          return;
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  std::vector<std::uint32_t> next(producers, 0);
  std::size_t received = 0;
  const std::size_t total = static_cast<std::size_t>(producers) * kEach;
  Item item{};
  while (received < total && std::chrono::steady_clock::now() < deadline) {
    if (!ring.pop(item)) {
      std::this_thread::yield();
      continue;
    }
    // Each producer's items arrive once each, in its order. (No ASSERT before
    // the join: leaving with the producers still joinable would abort.)
    if (item.producer >= static_cast<std::uint32_t>(producers) || item.index != next[item.producer]) {
      ADD_FAILURE() << "item " << item.index << " of producer " << item.producer << " out of order";
      break;
    }
    ++next[item.producer];
    ++received;
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(received, total);
  EXPECT_FALSE(ring.pop(item));
}

TEST(MpscRingTest, OneProducerAndOneConsumerAtOnceLoseAndReorderNothing) { pushAndPopAtOnce(1); }

TEST(MpscRingTest, SeveralProducersAndOneConsumerAtOnceLoseAndReorderNothing) { pushAndPopAtOnce(4); }

}  // namespace
