/*
 * Ticks a mixer metering node by hand and by its timer, and checks what reaches the registered
 * delegate. A test puts a node on a metering unit and registers a Meter, which stores the status
 * under its mutex and then raises an atomic count. waitFor polls such conditions while it pumps
 * the main queue. Weak pointers to the unit, the node and the delegate show when the last owner
 * has let go of each.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/QMSAudioMixerNode.h"
#include "platform/base/MainQueue.h"

namespace {

struct Meter : QMSAudioMixerNodeProtocol {
  std::atomic<int> readings{0};
  QMSAudioMeterStatus last;
  std::mutex mutex;
  void qms_metering_status(QMSAudioMixerNode*, const QMSAudioMeterStatus& status) override {
    std::lock_guard lock(mutex);
    last = status;
    ++readings;
  }
};

// Work posted to the main queue runs only when it is pumped, so each pass does that here. After
// ten seconds the answer is false, so a reading that never comes fails the test instead of hanging
// it.
bool waitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    base::MainQueue::shared().runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::shared_ptr<units::MixerUnit> outputMixer() {
  auto unit = std::make_shared<units::MixerUnit>();
  unit->setMeteringMode(true);
  unit->initialize();
  return unit;
}

TEST(QMSAudioMixerNodeTest, ReadingsHoldOneListPerChannelOfOneLevelPerBus) {
  auto unit = outputMixer();
  auto node = std::make_shared<QMSAudioMixerNode>(unit);
  auto meter = std::make_shared<Meter>();
  node->qmi_tick(2, 1, 1);  // no delegate: nothing made, nothing called
  node->qms_register_delegate(meter);
  // Registering the same delegate again keeps one entry, so the next tick calls it once.
  node->qms_register_delegate(meter);
  EXPECT_EQ(node->qms_delegates().size(), 1u);
  node->qmi_tick(2, 1, 1);
  ASSERT_EQ(meter->readings, 1);
  // The first argument of the tick, 2, is the outer size of each list; the inner lists hold one
  // level for the single bus.
  for (const auto* list : {&meter->last.qms_pre_average_power_input, &meter->last.qms_pre_peakhold_level_input,
                           &meter->last.qms_post_average_power_input, &meter->last.qms_post_peakhold_level_input,
                           &meter->last.qms_post_average_power_output, &meter->last.qms_post_peakhold_level_output}) {
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].size(), 1u);
    EXPECT_EQ((*list)[1][0], units::MixerUnit::kSilenceDb);
  }
  // The values fit 10^(dB/40): -20 gives 10^-0.5 = 0.316 and -120 gives 10^-3 = 0.001.
  EXPECT_NEAR(QMSAudioMeterStatus::qms_normalized(0), 1.0, 1e-9);
  EXPECT_NEAR(QMSAudioMeterStatus::qms_normalized(-20), 0.316, 1e-3);
  EXPECT_NEAR(QMSAudioMeterStatus::qms_normalized(-120), 0.001, 1e-4);
}

TEST(QMSAudioMixerNodeTest, TheTimerHoldsItsNodeAndUnitWeaklyAndStopsWithTheNode) {
  auto unit = outputMixer();
  auto node = std::make_shared<QMSAudioMixerNode>(unit);
  auto meter = std::make_shared<Meter>();
  node->qms_register_delegate(meter);
  node->qms_stop_metering();  // never started: nothing happens
  node->qms_start_metering();
  node->qms_start_metering();  // one timer
  ASSERT_TRUE(waitFor([&] { return meter->readings >= 2; }));
  // The graph lets go of the unit: ticks read nothing from it.
  std::weak_ptr<units::MixerUnit> weakUnit = unit;
  unit.reset();
  // A tick in flight holds it until it ends, no longer.
  ASSERT_TRUE(waitFor([&] { return weakUnit.expired(); }));
  // Read after the unit has expired, since a tick still in flight before that could add one more
  // reading.
  const int before = meter->readings;
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(meter->readings, before);
  // Releasing the node cancels its timer; the node is not kept alive by it.
  std::weak_ptr<QMSAudioMixerNode> weakNode = node;
  node.reset();
  EXPECT_TRUE(weakNode.expired());
}

TEST(QMSAudioMixerNodeTest, ADelegateReleasedElsewhereIsNoLongerCalled) {
  auto unit = outputMixer();
  auto node = std::make_shared<QMSAudioMixerNode>(unit);
  auto meter = std::make_shared<Meter>();
  node->qms_register_delegate(meter);
  node->qms_start_metering();
  ASSERT_TRUE(waitFor([&] { return meter->readings >= 1; }));
  std::weak_ptr<Meter> weak = meter;
  // The thread's lambda takes over the test's last strong reference, so the delegate is let go off
  // the test's thread while the timer runs.
  std::thread([m = std::move(meter)]() mutable { m.reset(); }).join();
  ASSERT_TRUE(waitFor([&] { return weak.expired(); }));
  EXPECT_TRUE(node->qms_delegates().empty());
  node->qms_stop_metering();
  EXPECT_FALSE(node->qms_is_metering());
}

}  // namespace
