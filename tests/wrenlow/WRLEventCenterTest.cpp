/*
 * Pins down how WRLEventCenter delivers events and handles the lifetimes of its listeners. A raise
 * runs the callbacks on the raising thread before it returns, and a registration ends when its
 * listener is removed or destroyed. The later tests cover what can happen during a raise:
 * callbacks that change the registrations, listeners released on another thread, and callbacks
 * whose release calls back into the center.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/MainQueue.h"
#include "wrenlow/WRLEventCenter.h"

namespace {

// Serves both as a hit counter and as the object whose lifetime a registration follows.
struct Listener {
  int hits = 0;
};

TEST(WRLEventCenterTest, RaiseFromAWorkerRunsTheCallbackThereBeforeReturning) {
  auto center = WRLEventCenter::WLNotificationCenter("zezev");
  auto listener = std::make_shared<Listener>();
  std::thread::id ranOn;
  int value = 0;
  center->wl_listen_event_key_block(listener, "p_changed_qwerty_octave", [&](const WRLEvent& e) {
    ranOn = std::this_thread::get_id();
    // The value travels in the event's bag and is read back by its exact type: 48 was raised as an
    // int, so it is asked for as an int.
    value = *e.wl_bag_as<int>();
  });
  std::thread::id worker;
  std::thread t([&] {
    worker = std::this_thread::get_id();
    center->wl_raise_event_key_value(nullptr, "p_changed_qwerty_octave", 48);
    EXPECT_EQ(value, 48);  // already ran
  });
  // Joining first makes it safe to read the two thread ids the worker wrote.
  t.join();
  EXPECT_EQ(ranOn, worker);
}

TEST(WRLEventCenterTest, CentersOfOneNameAreSeparate) {
  auto a = WRLEventCenter::WLNotificationCenter("tolvane_doc");
  auto b = WRLEventCenter::WLNotificationCenter("tolvane_doc");
  auto listener = std::make_shared<Listener>();
  a->wl_listen_event_key_block(listener, "p_changed_mode_scale", [&](const WRLEvent&) { ++listener->hits; });
  // Raised on the other center of the same name, so a registry shared by name would already give
  // one hit here.
  b->wl_raise_event_key_value(nullptr, "p_changed_mode_scale");
  EXPECT_EQ(listener->hits, 0);
  a->wl_raise_event_key_value(nullptr, "p_changed_mode_scale");
  EXPECT_EQ(listener->hits, 1);
  a->wl_raise_event_key_value(nullptr, "p_doc_become_main");  // nobody listens: no effect
  EXPECT_EQ(listener->hits, 1);
}

TEST(WRLEventCenterTest, RemoveListenerDropsEveryKeyAndAGoneListenerIsNeverCalled) {
  auto center = WRLEventCenter::WLNotificationCenter("tolvane_doc");
  int calls = 0;
  auto kept = std::make_shared<Listener>();
  center->wl_listen_events_keys_block(kept, {"p_changed_audio_volume", "p_changed_tempo_bpm"},
                                      [&](const WRLEvent&) { ++calls; });
  center->wl_listen_event_key_block(kept, "p_doc_initialized", [&](const WRLEvent&) { ++calls; });
  {
    auto gone = std::make_shared<Listener>();
    // Adds 100 so that a wrong call can be told apart: a total of 1 means only the kept listener
    // ran, and 101 would mean the gone one ran too.
    center->wl_listen_event_key_block(gone, "p_changed_tempo_bpm", [&](const WRLEvent&) { calls += 100; });
  }
  // The listener under two keys is called once, for the key raised. The gone listener's block has
  // ended, so its registration must be skipped.
  center->wl_raise_event_key_value(nullptr, "p_changed_tempo_bpm", 120.0);
  EXPECT_EQ(calls, 1);
  center->wl_remove_listener(kept.get());
  for (const char* key : {"p_changed_audio_volume", "p_changed_tempo_bpm", "p_doc_initialized"}) {
    center->wl_raise_event_key_value(nullptr, key);
    // Zero for the tempo key also shows that the gone listener's entry does not linger, although
    // nobody removed it by hand.
    EXPECT_EQ(center->listenerCount(key), 0u);
  }
  EXPECT_EQ(calls, 1);
}

TEST(WRLEventCenterTest, ListenerDestroyedOnAnotherThreadIsNeverCalledAfterItsEnd) {
  auto center = WRLEventCenter::WLNotificationCenter("zezev");
  struct Tracked {
    explicit Tracked(std::atomic<bool>* d) : dead(d) {}
    ~Tracked() { *dead = true; }
    std::atomic<bool>* dead;
  };
  std::atomic<bool> calledDead{false};
  // The order of the two threads differs from round to round, so many short rounds give a bad
  // interleaving more chances to appear.
  for (int round = 0; round < 200; ++round) {
    std::atomic<bool> dead{false};
    auto listener = std::make_shared<Tracked>(&dead);
    center->wl_listen_event_key_block(listener, "k", [&calledDead, &dead](const WRLEvent&) {
      if (dead) calledDead = true;
    });
    // The pointer is moved into the thread, so the test keeps no reference of its own and the
    // listener can die in the middle of the raises below.
    std::thread killer([l = std::move(listener)]() mutable { l.reset(); });
    for (int i = 0; i < 20; ++i) center->wl_raise_event_key_value(nullptr, "k");
    killer.join();
    // After the join the listener is certainly gone, so this raise meets an expired registration
    // and can clear it. That is what brings the final count to zero.
    center->wl_raise_event_key_value(nullptr, "k");
  }
  EXPECT_FALSE(calledDead);
  EXPECT_EQ(center->listenerCount("k"), 0u);
}

TEST(WRLEventCenterTest, CallbacksMayListenAndRemoveWhileBeingRaised) {
  auto center = WRLEventCenter::WLNotificationCenter("zezev");
  auto listener = std::make_shared<Listener>();
  center->wl_listen_event_key_block(listener, "k", [&](const WRLEvent&) {
    ++listener->hits;
    // The callback removes its own registration and then goes on using its captures, so the center
    // must keep a running callback alive until it returns.
    center->wl_remove_listener(listener.get());
    center->wl_listen_event_key_block(listener, "other", [](const WRLEvent&) {});
  });
  center->wl_raise_event_key_value(nullptr, "k");
  // The first raise left nobody on this key, so the hits stay at 1.
  center->wl_raise_event_key_value(nullptr, "k");
  EXPECT_EQ(listener->hits, 1);
  EXPECT_EQ(center->listenerCount("other"), 1u);
}

TEST(WRLEventCenterTest, AListenerRemovedByAnEarlierCallbackOfTheRaiseIsNotCalled) {
  // The first callback removes the second listener (as its owner does when it
  // closes); the raise under way must not call the removed one.
  auto center = WRLEventCenter::WLNotificationCenter("tolvane_doc");
  auto first = std::make_shared<Listener>();
  auto second = std::make_shared<Listener>();
  // Registered before the second listener, so it runs first and can remove the other while the
  // raise still has it to visit.
  center->wl_listen_event_key_block(first, "k", [&](const WRLEvent&) {
    ++first->hits;
    center->wl_remove_listener(second.get());
  });
  center->wl_listen_events_keys_block(second, {"k"}, [&](const WRLEvent&) { ++second->hits; });
  center->wl_raise_event_key_value(nullptr, "k");
  EXPECT_EQ(first->hits, 1);
  EXPECT_EQ(second->hits, 0);
}

}  // namespace

namespace {

TEST(WRLEventCenterTest, ReleasingAGoneListenersCallbackMayUseTheCenter) {
  // A callback may hold a helper that leaves the center when it is released;
  // the raise that clears the gone listener's registration releases it, and must
  // not do so while it holds the center's lock.
  auto center = WRLEventCenter::WLNotificationCenter("tolvane_doc");
  struct Helper {
    explicit Helper(std::shared_ptr<WRLEventCenter> c) : center(std::move(c)) {}
    // Calls back into the center from a destructor, which would block on a non-recursive lock held
    // by the same thread.
    ~Helper() { center->wl_remove_listener(this); }
    std::shared_ptr<WRLEventCenter> center;
  };
  {
    auto listener = std::make_shared<Listener>();
    auto helper = std::make_shared<Helper>(center);
    // The callback's copy of the helper is the only one left after this block, so dropping the
    // callback is what runs the helper's destructor.
    center->wl_listen_event_key_block(listener, "p_changed_mode_scale", [helper](const WRLEvent&) {});
  }
  std::atomic<bool> returned{false};
  std::thread raiser([&] {
    center->wl_raise_event_key_value(nullptr, "p_changed_mode_scale");
    returned = true;
  });
  // Waits with a limit instead of joining at once, so a deadlock becomes a failure and not a test
  // run that never ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!returned && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  if (!returned) {
    // Destroying a thread object that is still joinable would terminate the process, so it is let
    // go before the failure returns.
    raiser.detach();  // stuck on the center's lock
    FAIL() << "the raise deadlocked releasing the callback";
  }
  raiser.join();
}

TEST(WRLEventCenterTest, ARaiseOffTheMainThreadNeverDropsAListenersLastReference) {
  struct Witness {
    std::atomic<std::thread::id>* where;
    ~Witness() { *where = std::this_thread::get_id(); }
  };
  auto center = WRLEventCenter::WLNotificationCenter("tolvane_doc");
  std::atomic<std::thread::id> releasedOn;
  std::atomic<bool> inCallback{false}, dropped{false};
  auto listener = std::make_shared<Witness>(Witness{&releasedOn});
  center->wl_listen_event_key_block(listener, "p_midi_scheduled_input_command", [&](const WRLEvent&) {
    inCallback = true;
    // Keeps the raise inside the callback until the main thread has dropped its reference, or for
    // about a second at most, so a missed signal cannot hang the test.
    for (int i = 0; i < 1000 && !dropped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // The MIDI receive thread raises while the main thread lets the listener go.
  std::thread receiver([&] { center->wl_raise_event_key_value(nullptr, "p_midi_scheduled_input_command"); });
  while (!inCallback) std::this_thread::yield();
  // The callback is still running, so the raise may now hold the last reference to the listener.
  listener.reset();
  dropped = true;
  // Taken before the join, because a joined thread object no longer reports the id it had.
  const auto receiverId = receiver.get_id();
  receiver.join();
  EXPECT_NE(releasedOn.load(), receiverId);
  ASSERT_TRUE(base::MainQueue::shared().runUntil([&] { return releasedOn.load() != std::thread::id(); },
                                                 std::chrono::seconds(15)));
  EXPECT_EQ(releasedOn.load(), std::this_thread::get_id());
}

}  // namespace
