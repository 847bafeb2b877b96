#include <gtest/gtest.h>

#include <thread>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSLogic.h"
#include "engine/core/QMSPreference.h"
#include "engine/QMSMidiClockGenerator.h"
#include "platform/base/MainQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/midi/InProcessMidiServices.h"
#include "platform/midikit/MidiDeviceManager.h"
#include "tests/engine/ClockTestContext.h"
#include "tests/support/WaitFor.h"

namespace {

using namespace std::chrono_literals;
using clocktest::entry;
using clocktest::synth;
using clocktest::TestContext;

class QMSMidiClockGeneratorTest : public testing::Test {
 protected:
  void pump() { base::MainQueue::shared().runPending(); }
  MidiDestinationEndpoint& destination(const std::shared_ptr<MidiDevice>& device) {
    return *device->destinations().at(0);
  }
  // A generator at the tempo, restarted on the stored list.
  std::shared_ptr<QMSMidiClockGenerator> started(float bpm) {
    auto generator = QMSMidiClockGenerator::init_bpm(bpm, context);
    generator->qms_restart();
    pump();
    return generator;
  }
  // Sends to A alone at the tempo, with A present.
  std::shared_ptr<QMSMidiClockGenerator> clockToA(float bpm) {
    context->present = {a->destinations()[0]};
    context->clockList = base::Array{entry(destination(a), true)};
    return started(bpm);
  }
  // The one live timer; the test fires it at `when`.
  bool fireAt(std::uint64_t when) {
    context->now = when;
    auto live = context->liveTimers();
    EXPECT_EQ(live.size(), 1u);
    return !live.empty() && live[0]->fire();
  }
  std::vector<std::uint64_t> stampsToA() { return context->stampsTo(destination(a).uniqueId()); }

  std::shared_ptr<TestContext> context = std::make_shared<TestContext>();
  std::shared_ptr<MidiDevice> a = synth("Alpha", 1), b = synth("Beta", 2), c = synth("Gamma", 3);
  const std::uint64_t t0 = context->now;
};

TEST_F(QMSMidiClockGeneratorTest, PeriodsFollowTheTempoAndTheHostTimeBase) {
  struct Case {
    float bpm;
    base::HostTimeBase timeBase;
    std::uint64_t ticksPerSecond, nTicks;
  } cases[] = {
      {120, {1, 1}, 1'000'000'000, 20'833'300},
      {20, {1, 1}, 1'000'000'000, 125'000'000},
      {300, {1, 1}, 1'000'000'000, 8'333'300},
      {60, {1, 1}, 1'000'000'000, 41'666'600},
      // Ticks of 125/3 ns: 24,000,000 a second, 500,000 a clock at 120.
      {120, {125, 3}, 24'000'000, 500'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpm << " bpm, time base " << c.timeBase.numerator << "/"
                                    << c.timeBase.denominator);
    context = std::make_shared<TestContext>();
    context->timeBase = c.timeBase;
    auto generator = clockToA(c.bpm);
    ASSERT_EQ(generator->qms_endpoints().size(), 1u);
    const auto& sender = *generator->qms_endpoints()[0];
    EXPECT_EQ(sender.qms_ticks_per_second(), c.ticksPerSecond);
    EXPECT_EQ(sender.qms_n_ticks(), c.nTicks);
    EXPECT_EQ(sender.qms_b_ticks(), 4 * c.nTicks);
    auto live = context->liveTimers();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0]->period, 4 * c.nTicks);

    ASSERT_TRUE(fireAt(t0));
    ASSERT_EQ(context->sent.size(), 1u);
    const auto& packets = context->sent[0].packets;
    ASSERT_EQ(packets.size(), 4u);
    for (std::size_t i = 0; i < packets.size(); ++i) {
      EXPECT_EQ(packets[i].timeStamp, t0 + i * c.nTicks);
      EXPECT_EQ(packets[i].bytes, std::vector<std::uint8_t>{0xF8});
    }
  }
}

TEST_F(QMSMidiClockGeneratorTest, ARunningSenderSends48ClocksASecondAt120AndHoldsBackWhenAPeriodIsQueued) {
  auto generator = clockToA(120);
  const std::uint64_t b = 83'333'200;
  for (int fire = 0; fire < 12; ++fire) ASSERT_TRUE(fireAt(t0 + fire * b));
  auto stamps = stampsToA();
  ASSERT_EQ(stamps.size(), 48u);
  for (std::size_t i = 0; i < stamps.size(); ++i) EXPECT_EQ(stamps[i], t0 + i * 20'833'300);
  EXPECT_LT(stamps.back(), t0 + 1'000'000'000);

  // A fire that comes early, with a whole period already queued, sends nothing.
  fireAt(t0 + 11 * b);
  EXPECT_EQ(stampsToA().size(), 48u);
}

TEST_F(QMSMidiClockGeneratorTest, ATempoChangeRearmsTheTimerAndTheStampsRunOnFromTheLastOne) {
  auto generator = clockToA(120);
  const std::uint64_t n120 = 20'833'300, n60 = 41'666'600;
  fireAt(t0);
  fireAt(t0 + 4 * n120);
  context->now = t0 + 4 * n120 + 10'000'000;
  generator->qms_set_clock_bpm(60);
  EXPECT_EQ(generator->qms_bpm(), 60);
  auto live = context->liveTimers();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0]->arms.back(), 166'666'400u);
  // Re-armed to fire now: the next four go on from the last stamp at the new spacing.
  ASSERT_TRUE(fireAt(context->now));
  auto stamps = stampsToA();
  ASSERT_EQ(stamps.size(), 12u);
  EXPECT_EQ(stamps[8], t0 + 8 * n120);
  for (std::size_t i = 9; i < 12; ++i) EXPECT_EQ(stamps[i] - stamps[i - 1], n60);
}

TEST_F(QMSMidiClockGeneratorTest, AStallReBasesTheStampsAndALateFireWithinAPeriodKeepsTheStream) {
  const std::uint64_t n = 20'833'300, b = 4 * n;
  struct Case {
    const char* what;
    std::uint64_t late;  // after the fire's due time
    bool rebased;
  } cases[] = {
      {"half a period late", b / 2, false},
      {"just short of a period", b - 1, false},
      {"a whole period late", b, true},
      {"a ten-second stall", 10'000'000'000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    context = std::make_shared<TestContext>();
    auto generator = clockToA(120);
    fireAt(t0);
    const std::uint64_t woke = t0 + b + c.late;
    fireAt(woke);
    auto stamps = stampsToA();
    ASSERT_EQ(stamps.size(), 8u);
    EXPECT_EQ(stamps[4], c.rebased ? woke : t0 + b);
    // After a stall the stream never again sends a clock already due a period ago.
    for (int k = 1; k <= 5; ++k) {
      const std::uint64_t at = woke + k * b;
      fireAt(at);
      const auto after = stampsToA();
      EXPECT_GT(after[after.size() - 4] + b, at) << "fire " << k;
    }
    const auto all = stampsToA();
    for (std::size_t i = 5; i < all.size(); ++i) EXPECT_EQ(all[i] - all[i - 1], n) << i;
  }
}

TEST_F(QMSMidiClockGeneratorTest, ListsWithoutAFlaggedPresentDestinationGiveNoSender) {
  context->present = {a->destinations()[0], b->destinations()[0]};
  const base::Value lists[] = {
      base::Value(),
      base::Array{},
      base::Array{entry(destination(a), false), entry(destination(b), false)},
      base::Value("not a list"),
      base::Array{base::Value(7), base::Value("x")},
      base::Array{entry(destination(c), true)},  // flagged, but its device is absent
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.toString());
    context->clockList = list;
    auto generator = started(120);
    EXPECT_TRUE(generator->qms_endpoints().empty());
    EXPECT_TRUE(context->timers.empty());
  }
}

TEST_F(QMSMidiClockGeneratorTest, StoredEntriesAreBoundAtEveryRestartAndFollowTheDevices) {
  // As at start-up: the list was stored in an earlier run and no table has bound it.
  context->present = {a->destinations()[0], c->destinations()[0]};
  context->clockList = base::Array{entry(destination(a), true), entry(destination(b), true),
                                   entry(destination(c), false), entry(destination(a), true)};
  auto generator = started(120);
  ASSERT_EQ(generator->qms_endpoints().size(), 1u);  // A once; B is absent; C is not flagged
  EXPECT_TRUE(generator->qms_endpoints()[0]->qms_endpoint()->isEqual(destination(a)));
  EXPECT_TRUE(generator->qms_endpoints()[0]->qms_started());

  // B is plugged in: the device change restarts the clock with it.
  context->present.push_back(b->destinations()[0]);
  context->center->wl_raise_event_key_value(nullptr, p_changed_midi_devices);
  pump();
  ASSERT_EQ(generator->qms_endpoints().size(), 2u);
  EXPECT_TRUE(generator->qms_endpoints()[1]->qms_endpoint()->isEqual(destination(b)));
  EXPECT_EQ(context->liveTimers().size(), 2u);

  // A is unplugged: only B keeps a clock.
  context->present.erase(context->present.begin());
  context->center->wl_raise_event_key_value(nullptr, p_changed_midi_devices);
  pump();
  ASSERT_EQ(generator->qms_endpoints().size(), 1u);
  EXPECT_TRUE(generator->qms_endpoints()[0]->qms_endpoint()->isEqual(destination(b)));
  EXPECT_EQ(context->liveTimers().size(), 1u);
}

TEST_F(QMSMidiClockGeneratorTest, StoringTheListRestartsOnceAndSetUpsLeaveOneUnbrokenStream) {
  auto generator = clockToA(120);
  const std::uint64_t n = 20'833'300;
  fireAt(t0);
  // Two stores before the main queue turns: one restart, one new timer.
  auto& center = base::NotificationCenter::defaultCenter();
  center.post(WL_ARR_PREF_MIDI_CLOCK_DEVICES);
  center.post(WL_ARR_PREF_MIDI_CLOCK_DEVICES);
  pump();
  EXPECT_EQ(context->timers.size(), 2u);
  context->now = t0 + n;
  fireAt(context->now);

  // Three set-ups, each as the coordinator makes them: the new generator takes
  // the old one's place, which releases it, and restarts on the main queue.
  auto setUp = [&] {
    generator = QMSMidiClockGenerator::init_bpm(120, context);
    generator->qms_restart();
    pump();
    EXPECT_EQ(context->liveTimers().size(), 1u);
  };
  for (int i = 0; i < 3; ++i) {
    setUp();
    fireAt(generator->qms_endpoints().at(0)->qms_clock_time_stamp());
  }
  // The stream to A never went back or sent a span twice: each new stream went
  // on where the last one stopped.
  auto stamps = stampsToA();
  ASSERT_EQ(stamps.size(), 20u);
  for (std::size_t i = 1; i < stamps.size(); ++i) EXPECT_EQ(stamps[i] - stamps[i - 1], n) << i;

  // A set-up that comes a little late (within a period) still goes on from
  // the old stream's next stamp: its first clocks are due at once.
  const std::uint64_t next = generator->qms_endpoints().at(0)->qms_clock_time_stamp();
  context->now = next + 2 * n;
  setUp();
  fireAt(context->now);
  EXPECT_EQ(stampsToA().at(20), next);

  // Once the old stream's clocks are long past, a restart begins at the present.
  context->now += 10'000'000'000ull;
  setUp();
  fireAt(context->now);
  EXPECT_EQ(stampsToA().at(24), context->now.load());
}

TEST_F(QMSMidiClockGeneratorTest, ATempoNotAboveZeroOrNoOutputPortNeverStartsASender) {
  auto generator = clockToA(0);
  ASSERT_EQ(generator->qms_endpoints().size(), 1u);
  EXPECT_FALSE(generator->qms_endpoints()[0]->qms_started());
  EXPECT_TRUE(context->timers.empty());
  // A usable tempo starts the waiting sender; one not above 0 silences it again.
  generator->qms_set_clock_bpm(120);
  EXPECT_TRUE(generator->qms_endpoints()[0]->qms_started());
  EXPECT_TRUE(fireAt(t0));
  generator->qms_set_clock_bpm(-5);
  EXPECT_FALSE(generator->qms_endpoints()[0]->qms_started());
  EXPECT_FALSE(context->timers[0]->fire());
  EXPECT_EQ(stampsToA().size(), 4u);

  context = std::make_shared<TestContext>();
  context->port = 0;
  generator = clockToA(120);
  ASSERT_EQ(generator->qms_endpoints().size(), 1u);
  EXPECT_FALSE(generator->qms_endpoints()[0]->qms_started());
  EXPECT_TRUE(context->timers.empty());
}

TEST_F(QMSMidiClockGeneratorTest, ReleasingTheGeneratorWaitsForAFireInFlightAndNothingFiresAfter) {
  context->realTimers = true;
  std::mutex gate;
  std::atomic<bool> inSend{false};
  std::unique_lock held(gate);
  context->onSend = [&] {
    inSend = true;
    std::lock_guard wait(gate);
  };
  auto generator = clockToA(120);
  ASSERT_TRUE(testsupport::waitFor([&] { return inSend.load(); }));

  std::atomic<bool> released{false};
  std::thread releaser([&, g = std::move(generator)]() mutable {
    g.reset();
    released = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(released.load());  // the fire is still sending
  held.unlock();
  releaser.join();
  EXPECT_TRUE(released.load());
  const std::size_t sends = context->sendCount();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(context->sendCount(), sends);
}

TEST(QMSMidiClockSystemTest, ClockReachesAnInProcessDestinationFromTheStoredListAtStartUp) {
  auto services = std::make_shared<midi::InProcessMidiServices>();
  midi::installServices(services);
  const auto device = services->addDevice({"Drum Machine", "Maker", std::nullopt, {{"Port 1", {}, {"Drums In"}}}});
  const midi::EndpointRef drums = device.entities[0].destinations[0].ref;
  QMSLogic::shared().InitializeLogic();
  auto present = QMSMidiClockContext::qms_present_destinations();
  ASSERT_EQ(present.size(), 1u);
  QMSLogic::shared().qms_preference()->wrl_set_key_obj(WL_ARR_PREF_MIDI_CLOCK_DEVICES,
                                                       base::Array{entry(*present[0], true)});

  auto generator = QMSMidiClockGenerator::init_bpm(300);
  generator->qms_restart();
  base::MainQueue::shared().runPending();
  ASSERT_TRUE(testsupport::waitFor([&] { return services->sentTo(drums).size() >= 12; }));
  generator.reset();
  const auto sent = services->sentTo(drums);
  const std::uint64_t n = 8'333'300;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].bytes, std::vector<std::uint8_t>{0xF8});
    // Clock after clock, or a new start after the timer was held up a whole period.
    if (i > 0) {
      const std::uint64_t gap = sent[i].timeStamp - sent[i - 1].timeStamp;
      EXPECT_TRUE(gap == n || gap >= 4 * n) << i << ": " << gap;
    }
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(services->sentTo(drums).size(), sent.size());
}

}  // namespace
