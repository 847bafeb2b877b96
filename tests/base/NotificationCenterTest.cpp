/*
 * Checks how a notification center matches posts to observers, on which thread it calls them, and
 * what removal guarantees. Each test registers lambdas that count calls in locals, posts, and
 * compares the counts, so the center and its tokens live only as long as the test. An observer
 * given no queue has run by the time the post returns, whereas one given the main queue waits
 * until the test pumps that queue. The later tests remove observers while a post is under way:
 * from another observer, from another thread and from the handler itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/MainQueue.h"
#include "platform/base/NotificationCenter.h"

using namespace std::chrono_literals;

TEST(NotificationCenterTest, DeliversByNameWithObjectAndUserInfo) {
  base::NotificationCenter center;
  int hits = 0;
  std::string seenScale;
  // The cast throws std::bad_any_cast unless the poster stored exactly a std::string, which is why
  // the post below wraps its literal in one.
  const auto token = center.addObserver("TLNVGUIScaleDidChangeNotification", nullptr, [&](const base::Notification& n) {
    ++hits;
    seenScale = std::any_cast<std::string>(n.userInfo.at("TLNVGUIScale"));
  });
  center.post("other");
  center.post("TLNVGUIScaleDidChangeNotification", {}, {{"TLNVGUIScale", std::string("0.5")}});
  EXPECT_EQ(hits, 1);
  EXPECT_EQ(seenScale, "0.5");
  center.removeObserver(token);
  center.post("TLNVGUIScaleDidChangeNotification");
  EXPECT_EQ(hits, 1);
}

TEST(NotificationCenterTest, QueuedDeliveryRunsOnThatQueueAndIsDroppedAfterRemoval) {
  base::NotificationCenter center;
  auto& main = base::MainQueue::shared();
  int hits = 0;
  bool onMain = false;
  const auto token = center.addObserver("PREF_SAMPLE_RATE", &main, [&](const base::Notification&) {
    ++hits;
    onMain = base::MainQueue::isMainThread();
  });
  // Joining first proves the post has returned, so a count of zero means the delivery is waiting
  // in the queue, not that the post has yet to happen.
  std::thread([&] { center.post("PREF_SAMPLE_RATE"); }).join();
  EXPECT_EQ(hits, 0);  // not before the main queue runs
  main.runUntil([&] { return hits == 1; }, 2s);
  EXPECT_EQ(hits, 1);
  EXPECT_TRUE(onMain);

  // This post is queued before the removal but pumped after it, so the count stays at 1 only if
  // removal also cancels deliveries already waiting.
  center.post("PREF_SAMPLE_RATE");
  center.removeObserver(token);
  // A predicate that is never true keeps the queue running for the whole 20 ms, giving a stray
  // delivery time to show up.
  main.runUntil([] { return false; }, 20ms);
  EXPECT_EQ(hits, 1);
}

TEST(NotificationCenterTest, AnObserverRemovedDuringAPostIsNotCalledAfterwards) {
  // The first observer's handler removes the second (as an owner does when it is
  // released): the same post must not call the removed one any more.
  base::NotificationCenter center;
  int secondHits = 0;
  base::NotificationCenter::Token second = 0;
  const auto first = center.addObserver("PREF_BUFFER_SIZE", nullptr, [&](const base::Notification&) {
    center.removeObserver(second);
  });
  // Registered second on purpose: the test holds only if observers are called in the order they
  // were added, as the first must run before this one to remove it.
  second = center.addObserver("PREF_BUFFER_SIZE", nullptr, [&](const base::Notification&) { ++secondHits; });
  center.post("PREF_BUFFER_SIZE");
  EXPECT_EQ(secondHits, 0);
  center.removeObserver(first);
}

TEST(NotificationCenterTest, RemovalFromAnotherThreadWaitsForTheDeliveryInFlightAndReleasesTheHandlerThere) {
  base::NotificationCenter center;
  // Captured by the handler, so it goes when the handler goes.
  struct Resource {
    std::atomic<std::thread::id>* freedOn = nullptr;
    ~Resource() { *freedOn = std::this_thread::get_id(); }
  };
  std::atomic<std::thread::id> freedOn{};
  std::atomic<bool> inside{false}, finished{false};
  auto resource = std::make_shared<Resource>();
  resource->freedOn = &freedOn;
  const auto token = center.addObserver("PREF_MIDI_INPUT", nullptr, [&, resource](const base::Notification&) {
    inside = true;
    std::this_thread::sleep_for(50ms);  // still running when the main thread removes the observer
    finished = true;
  });
  // Leaves the handler's captured copy as the last owner, so the destructor of the resource marks
  // the moment the handler itself is destroyed.
  resource.reset();
  std::thread poster([&] { center.post("PREF_MIDI_INPUT"); });
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!inside && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // A default thread id stands for no thread: nothing has been freed while the handler is still
  // registered and running.
  EXPECT_EQ(freedOn.load(), std::thread::id());
  center.removeObserver(token);
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(freedOn.load(), std::this_thread::get_id());
  poster.join();
}

TEST(NotificationCenterTest, AnObserverMayRemoveItselfFromItsOwnHandler) {
  base::NotificationCenter center;
  int hits = 0;
  base::NotificationCenter::Token token = 0;
  // The handler captures the token by reference because its value exists only once this call
  // returns. Removal from inside the handler must not wait for the running delivery, since that
  // delivery is its own caller.
  token = center.addObserver("", nullptr, [&](const base::Notification&) {
    ++hits;
    center.removeObserver(token);
  });
  center.post("one");
  center.post("two");
  EXPECT_EQ(hits, 1);
}
