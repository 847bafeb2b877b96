/*
 * Runs a poller on a card list that the test swaps under a mutex, and counts the reads and the
 * changes told. Each step waits for further reads before it checks the count, so a missing or
 * repeated notice shows.
 */
#include "platform/audio/AlsaCardPoller.h"

#include <gtest/gtest.h>

#include <atomic>

namespace audio {
namespace {

using namespace std::chrono_literals;

TEST(AlsaCardPollerTest, TellsOfEachChangeOfTheCardListOnce) {
  std::mutex mutex;
  std::vector<std::string> cards{"0:PCH"};
  std::atomic<int> reads{0}, changes{0};
  AlsaCardPoller poller(
      [&] {
        // The poller reads from a thread of its own while the test edits the list, so both sides
        // take this mutex.
        std::lock_guard lock(mutex);
        ++reads;
        return cards;
      },
      5ms);
  poller.start([&] { ++changes; });
  auto waitFor = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return done();
  };
  ASSERT_TRUE(waitFor([&] { return reads.load() >= 5; }));
  EXPECT_EQ(changes.load(), 0);  // the same cards: nothing to tell

  {
    std::lock_guard lock(mutex);
    cards.push_back("1:USB");
  }
  ASSERT_TRUE(waitFor([&] { return changes.load() == 1; }));
  // Five more reads of the same two cards must leave the count at 1.
  const int readsAfterPlug = reads.load();
  ASSERT_TRUE(waitFor([&] { return reads.load() >= readsAfterPlug + 5; }));
  EXPECT_EQ(changes.load(), 1);

  {
    std::lock_guard lock(mutex);
    cards = {"0:PCH", "1:Other"};  // another card under the freed number
  }
  ASSERT_TRUE(waitFor([&] { return changes.load() == 2; }));

  const auto before = std::chrono::steady_clock::now();
  poller.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  const int readsAtStop = reads.load();
  // Four intervals of 5 ms, in which a poller still running would read again.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(reads.load(), readsAtStop);
}

}  // namespace
}  // namespace audio
