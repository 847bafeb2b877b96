#include <gtest/gtest.h>

#include <thread>

#include "platform/base/MainQueue.h"
#include "platform/base/NotificationCenter.h"

using namespace std::chrono_literals;

TEST(NotificationCenterTest, DeliversByNameWithObjectAndUserInfo) {
  base::NotificationCenter center;
  int hits = 0;
  std::string seenScale;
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
  std::thread([&] { center.post("PREF_SAMPLE_RATE"); }).join();
  EXPECT_EQ(hits, 0);  // not before the main queue runs
  main.runUntil([&] { return hits == 1; }, 2s);
  EXPECT_EQ(hits, 1);
  EXPECT_TRUE(onMain);

  center.post("PREF_SAMPLE_RATE");
  center.removeObserver(token);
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
  second = center.addObserver("PREF_BUFFER_SIZE", nullptr, [&](const base::Notification&) { ++secondHits; });
  center.post("PREF_BUFFER_SIZE");
  EXPECT_EQ(secondHits, 0);
  center.removeObserver(first);
}
