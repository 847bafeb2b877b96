/*
 * Checks a signal that carries small messages from any thread through a ring of fixed size to a
 * handler on the main thread. Sending only stores the message or counts it as dropped; the handler
 * runs when the main queue is pumped, so the tests decide when delivery happens. They cover order
 * and allocations with several senders, a full ring, and destruction with a delivery pending.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base/MainQueue.h"
#include "platform/base/RealtimeSignal.h"
#include "tests/base/AllocationCounter.h"

using namespace std::chrono_literals;

namespace {

struct Message {
  int sender;
  int index;
};

TEST(RealtimeSignalTest, MessagesFromSeveralThreadsReachTheMainThreadInEachSendersOrder) {
  auto& main = base::MainQueue::shared();
  // Together 6000 messages, fewer than the 8192 slots, so none is dropped even though the main
  // queue is pumped only after the senders have ended.
  constexpr int kSenders = 3, kEach = 2000;
  // Holds the index expected next from each sender. Order is checked per sender only, as messages
  // of different senders may interleave freely.
  std::vector<int> next(kSenders, 0);
  int received = 0, offMain = 0, outOfOrder = 0;
  base::RealtimeSignal<Message> signal(8192, [&](const Message& m) {
    if (!base::MainQueue::isMainThread()) ++offMain;
    if (m.index != next[m.sender]) ++outOfOrder;
    next[m.sender] = m.index + 1;
    ++received;
  });
  std::atomic<std::size_t> senderAllocations{0};
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      testsupport::CountAllocations allocations;
      for (int i = 0; i < kEach; ++i) {
        signal.send({s, i});
        if (i % 64 == 0) std::this_thread::sleep_for(100us);  // several deliveries, not one
      }
      senderAllocations += allocations.count();
    });
  }
  for (auto& t : senders) t.join();
  EXPECT_TRUE(main.runUntil([&] { return received == kSenders * kEach; }, 10s));
  EXPECT_EQ(received, kSenders * kEach);
  EXPECT_EQ(offMain, 0);
  EXPECT_EQ(outOfOrder, 0);
  EXPECT_EQ(signal.droppedCount(), 0u);
  EXPECT_EQ(senderAllocations.load(), 0u);
}

TEST(RealtimeSignalTest, AFullRingDropsAndCountsAndAMessageAfterADeliveryStillArrives) {
  auto& main = base::MainQueue::shared();
  std::vector<int> got;
  base::RealtimeSignal<Message> signal(4, [&](const Message& m) { got.push_back(m.index); });
  // The main thread is not pumped, so nothing is delivered until below.
  for (int i = 0; i < 6; ++i) signal.send({0, i});
  // Four slots take indices 0 to 3, so 4 and 5 are dropped: a full ring refuses the newest and
  // keeps what it holds.
  EXPECT_EQ(signal.droppedCount(), 2u);
  EXPECT_TRUE(main.runUntil([&] { return got.size() == 4; }, 5s));
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3}));
  // Sent once the ring has been emptied, to show that a signal that has overflowed and delivered
  // still wakes up for later messages.
  std::thread([&] { signal.send({0, 9}); }).join();
  EXPECT_TRUE(main.runUntil([&] { return got.size() == 5; }, 5s));
  EXPECT_EQ(got.back(), 9);
}

TEST(RealtimeSignalTest, AfterDestructionTheHandlerIsNeverCalled) {
  auto& main = base::MainQueue::shared();
  std::atomic<int> calls{0};
  {
    base::RealtimeSignal<Message> signal(16, [&](const Message&) { ++calls; });
    signal.send({0, 1});
    // Wait until the watcher has queued the delivery, without running it.
    std::this_thread::sleep_for(50ms);
  }
  // Runs whatever was queued for the destroyed signal; the delivery must notice that its signal is
  // gone and leave the handler alone.
  main.runUntil([] { return false; }, 50ms);
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
