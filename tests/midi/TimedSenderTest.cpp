#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/base/HostClock.h"
#include "platform/midi/TimedSender.h"
#include "tests/support/WaitFor.h"

namespace {

TEST(TimedSenderTest, RunsTasksInTimeOrderAndNeverEarly) {
  std::mutex m;
  std::vector<std::pair<int, std::uint64_t>> ran;  // (task, host time it ran)
  std::atomic<int> count{0};
  const std::uint64_t start = base::hostTimeNow();
  const std::uint64_t ms = 1'000'000;
  {
    midi::TimedSender sender;
    auto add = [&](int id, std::uint64_t at) {
      sender.at(at, [&, id] {
        std::lock_guard lock(m);
        ran.push_back({id, base::hostTimeNow()});
        ++count;
      });
    };
    // The sender is held until all four are queued, so a slow machine that
    // queues them later than their times still sees them ordered by time.
    std::atomic<bool> queued{false};
    sender.at(0, [&] { testsupport::waitFor([&] { return queued.load(); }); });
    add(3, start + 30 * ms);
    add(1, start + 10 * ms);
    add(2, start + 10 * ms);  // same time: after the one queued first
    add(0, 0);                // past: soon
    queued = true;
    ASSERT_TRUE(testsupport::waitFor([&] { return count == 4; }));
  }
  ASSERT_EQ(ran.size(), 4u);
  const std::uint64_t due[] = {0, start + 10 * ms, start + 10 * ms, start + 30 * ms};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ran[i].first, i);
    EXPECT_GE(ran[i].second, due[i]);
  }
}

TEST(TimedSenderTest, DropsWhatIsStillWaitingWhenDestroyed) {
  std::atomic<bool> ran{false};
  {
    midi::TimedSender sender;
    sender.at(base::hostTimeNow() + 60'000'000'000ull, [&] { ran = true; });
    EXPECT_EQ(sender.pending(), 1u);
  }
  EXPECT_FALSE(ran);
}

}  // namespace
