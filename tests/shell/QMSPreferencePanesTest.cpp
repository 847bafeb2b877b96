/*
 * Checks the audio preference pane: its rate and buffer menus, its latency and health labels, and
 * how unusable stored values are read. A test puts values in the store or replaces the latency
 * source with a lambda, asks for an update by event or by qmi_update_latency_labels, runs the main
 * queue and reads the labels and menus. Most tests work on the delegate's own panes and the shared
 * store, so several set the stored rate or size back at their end.
 */
#include <gtest/gtest.h>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSLogic.h"
#include "engine/core/QMSPreference.h"
#include "app/QMSPreferencePanes.h"
#include "platform/base/MainQueue.h"
#include "platform/base/NotificationCenter.h"
#include "tests/shell/ShellTestSupport.h"
#include "wrenlow/ui/WRLMenuItem.h"
#include "wrenlow/ui/WRLNSLabelField.h"
#include "wrenlow/ui/WRLNSPopUpBtn.h"
#include "wrenlow/ui/WRLPreferenceSingleView.h"
#include "wrenlow/ui/WRLPreferenceToolBar.h"

namespace {
using testsupport::shell;

class QMSPreferencePanesTest : public testsupport::ShellTest {};

// The shell is brought up first, before its preference store is taken from QMSLogic.
QMSPreference& store() {
  shell();
  return *QMSLogic::shared().qms_preference();
}

// Returns the delegate's own panes, not new ones, after opening the preference window. What one
// call changes in them is still there at the next.
QMSPreferencePanes& panes() {
  QMSPreferencePanes* p = shell().delegate->preference_panes();
  p->wrl_preference_out();
  return *p;
}

// Matches the whole title and returns null when no item has it.
WRLMenuItem* itemTitled(WRLNSPopUpBtn* popup, const QString& title) {
  for (auto* item : popup->itemArray())
    if (item->text() == title) return item;
  return nullptr;
}

TEST_F(QMSPreferencePanesTest, AudioFirstThenMidiWithTheStoredValuesSelected) {
  auto& p = panes();
  ASSERT_NE(p.toolbar(), nullptr);
  ASSERT_EQ(p.toolbar()->views().size(), 2u);
  EXPECT_EQ(p.toolbar()->views()[0]->identifier(), "Audio");
  EXPECT_EQ(p.toolbar()->views()[1]->identifier(), "Midi");
  EXPECT_EQ(p.toolbar()->views()[0]->size(), QSize(500, 300));
  EXPECT_EQ(p.sample_rate_popup->selectedItem()->text(), "44100");
  EXPECT_EQ(p.buffer_size_popup->selectedItem()->text(), "128");
  EXPECT_EQ(p.sample_rate_popup->itemArray().size(), 4u);
  EXPECT_EQ(p.buffer_size_popup->itemArray().size(), 8u);
  EXPECT_EQ(p.latency_label_total->text(), "0.00 ms - 0 Samples");
  EXPECT_EQ(p.latency_label_input->text(), "0.00 ms - 0 Samples");
  EXPECT_EQ(p.latency_label_output->text(), "0.00 ms - 0 Samples");
  // The menus read in the pane's face and size.
  for (auto* popup : {p.sample_rate_popup, p.buffer_size_popup})
    for (auto* item : popup->itemArray()) {
      EXPECT_EQ(item->font().pointSizeF(), p.latency_label_total->font().pointSizeF()) << item->text().toStdString();
      EXPECT_EQ(item->font().family(), p.latency_label_total->font().family()) << item->text().toStdString();
    }
}

TEST_F(QMSPreferencePanesTest, ChoosingARateStoresItAndPostsItsNotificationOnce) {
  auto& p = panes();
  int posts = 0;
  auto& center = base::NotificationCenter::defaultCenter();
  // The callback counts into a local variable, so it is removed straight after the trigger and
  // cannot run once the test has returned.
  const auto token = center.addObserver(PREF_SAMPLE_RATE, nullptr, [&](const base::Notification&) { ++posts; });
  WRLMenuItem* item = itemTitled(p.sample_rate_popup, "48000");
  ASSERT_NE(item, nullptr);
  item->trigger();
  center.removeObserver(token);
  EXPECT_EQ(posts, 1);
  // The item's title is text, but the number 48000 has to be stored.
  EXPECT_EQ(store().wrl_get_obj(PREF_SAMPLE_RATE), base::Value(48000));
  EXPECT_EQ(p.sample_rate_popup->selectedItem(), item);
  EXPECT_EQ(p.sample_rate_popup->text(), "48000");

  itemTitled(p.buffer_size_popup, "512")->trigger();
  EXPECT_EQ(store().wrl_get_obj(PREF_BUFFER_SIZE), base::Value(512));
}

TEST_F(QMSPreferencePanesTest, LatencyLabelsFollowTheOutputNodeAfterTheEngineStarts) {
  auto& p = panes();
  // The two values are input and output frames. With no playing rate given, the stored 44100 Hz
  // applies: 256 / 44100 is 5.80 ms, and the total is the same because the input adds 0.
  p.setLatencySource([] { return QMSPreferencePanes::Latency{0, 256}; });
  QMSLogic::shared().qms_notification_center()->wl_raise_event_key_value(nullptr, p_audio_engine_initialized);
  // The labels are read only after the queue has run, since the event's work may wait there.
  base::MainQueue::shared().runPending();
  EXPECT_EQ(p.latency_label_output->text(), "5.80 ms - 256 Samples");
  EXPECT_EQ(p.latency_label_input->text(), "0.00 ms - 0 Samples");
  EXPECT_EQ(p.latency_label_total->text(), "5.80 ms - 256 Samples");
}

TEST_F(QMSPreferencePanesTest, TheAudioPaneCountsUnderRunsAndFaultySamplesAndSaysWhenTheDeviceRunsAnotherRate) {
  auto& p = panes();
  store().wrl_set_key_obj(PREF_SAMPLE_RATE, 96000);
  // The device took 48000 Hz instead: milliseconds at the rate it plays.
  p.setLatencySource([] { return QMSPreferencePanes::Latency{0, 480, 48000, 3, 7}; });
  p.qmi_update_latency_labels();
  base::MainQueue::shared().runPending();
  // 480 frames at the playing 48000 Hz are 10 ms; the stored 96000 Hz would have given 5.00.
  EXPECT_EQ(p.latency_label_output->text(), "10.00 ms - 480 Samples");
  // The source's fourth value is the count of under-runs and its fifth the count of faulty
  // samples.
  EXPECT_EQ(p.output_health_label->text(), "3");
  EXPECT_EQ(p.output_faults_label->text(), "7");
  EXPECT_EQ(p.rate_note_label->text(), "The device does not take 96000 Hz: the audio runs at 48000 Hz.");
  p.setLatencySource([] { return QMSPreferencePanes::Latency{0, 480, 96000, 0}; });
  p.qmi_update_latency_labels();
  base::MainQueue::shared().runPending();
  // Once the device plays the stored rate, the earlier note must be emptied and not left standing.
  EXPECT_EQ(p.rate_note_label->text(), "");
  EXPECT_EQ(p.output_health_label->text(), "0");
  store().wrl_set_key_obj(PREF_SAMPLE_RATE, 44100);
}

std::vector<std::string> titles(WRLNSPopUpBtn* popup) {
  std::vector<std::string> out;
  for (auto* item : popup->itemArray()) out.push_back(item->text().toStdString());
  return out;
}

TEST_F(QMSPreferencePanesTest, ADeviceThatSetsItsOwnFormatIsOfferedAloneUntilTheOutputMovesOn) {
  auto& p = panes();
  // A sound server playing 48000 Hz with periods of 256 frames.
  p.setLatencySource([] { return QMSPreferencePanes::Latency{0, 512, 48000, 0, 0, 256}; });
  p.qmi_update_latency_labels();
  base::MainQueue::shared().runPending();
  // The sixth value, a period of 256 frames, marks a device with its own format. Each menu then
  // shrinks to the one value in force, although 44100 and 128 are still stored.
  EXPECT_EQ(titles(p.sample_rate_popup), std::vector<std::string>{"48000"});
  EXPECT_EQ(titles(p.buffer_size_popup), std::vector<std::string>{"256"});
  ASSERT_NE(p.sample_rate_popup->selectedItem(), nullptr);
  ASSERT_NE(p.buffer_size_popup->selectedItem(), nullptr);
  EXPECT_EQ(p.sample_rate_popup->selectedItem()->text(), "48000");
  EXPECT_EQ(p.buffer_size_popup->selectedItem()->text(), "256");
  // 512 frames at 48000 Hz are 10.666 ms, shown rounded as 10.67.
  EXPECT_EQ(p.latency_label_output->text(), "10.67 ms - 512 Samples");
  EXPECT_EQ(p.rate_note_label->text(), "The device does not take 44100 Hz: the audio runs at 48000 Hz.");

  // Back on a device that plays what is asked: every choice again, the stored ones selected.
  p.setLatencySource([] { return QMSPreferencePanes::Latency{0, 256, 44100}; });
  // This source gives no period, so the full menus of 4 and 8 items must come back.
  p.qmi_update_latency_labels();
  base::MainQueue::shared().runPending();
  EXPECT_EQ(p.sample_rate_popup->itemArray().size(), 4u);
  EXPECT_EQ(p.buffer_size_popup->itemArray().size(), 8u);
  ASSERT_NE(p.sample_rate_popup->selectedItem(), nullptr);
  EXPECT_EQ(p.sample_rate_popup->selectedItem()->text(), "44100");
  EXPECT_EQ(p.buffer_size_popup->selectedItem()->text(), "128");
  // The item is looked up anew after the menus changed, and choosing it shows that the restored
  // items still store their value.
  itemTitled(p.buffer_size_popup, "512")->trigger();
  EXPECT_EQ(store().wrl_get_obj(PREF_BUFFER_SIZE), base::Value(512));
  store().wrl_set_key_obj(PREF_BUFFER_SIZE, 128);
}

TEST_F(QMSPreferencePanesTest, StoredRatesAndSizesThatMakeNoSenseReadAsTheDefaults) {
  struct Case {
    // Held as base::Value so that a row can also store text, a fraction or not-a-number.
    base::Value rate, size;
    double usedRate;
    std::uint32_t usedSize;
  } cases[] = {
      {0, 0, 44100, 128},
      {-48000, -256, 44100, 128},
      {1e12, 1e9, 44100, 128},
      {"fast", "big", 44100, 128},
      {std::nan(""), 2.5, 44100, 128},
      {22050, 100, 22050, 100},  // usable, though no item offers them
      {96000.0, 256.0, 96000, 256},
  };
  for (const auto& c : cases) {
    store().wrl_set_key_obj(PREF_SAMPLE_RATE, c.rate);
    store().wrl_set_key_obj(PREF_BUFFER_SIZE, c.size);
    // The fallback is checked through the getters: 2.5 frames reads as 128, not as 2 or 3, while
    // 22050 and 100 come back unchanged. Both keys are set on each row, so nothing carries over
    // from the row before.
    EXPECT_EQ(store().qms_sample_rate(), c.usedRate) << c.rate.toString();
    EXPECT_EQ(store().qms_buffer_size(), c.usedSize) << c.size.toString();
  }
}

TEST_F(QMSPreferencePanesTest, AZeroStoredRateShowsTheDefaultAndNeverDividesByZero) {
  store().wrl_set_key_obj(PREF_SAMPLE_RATE, 0);
  store().wrl_set_key_obj(PREF_BUFFER_SIZE, 100);
  // Panes of its own: the popups show what the store held when they were built.
  QMSPreferencePanes p(store(), QMSLogic::shared().qms_notification_center(), nullptr);
  p.wrl_preference_out();
  p.setLatencySource([] { return QMSPreferencePanes::Latency{0, 441}; });
  p.qmi_update_latency_labels();
  base::MainQueue::shared().runPending();
  EXPECT_EQ(p.sample_rate_popup->selectedItem()->text(), "44100");
  // 100 frames is usable but no item: nothing selected.
  EXPECT_EQ(p.buffer_size_popup->selectedItem(), nullptr);
  // With 0 stored and no playing rate given, the default 44100 Hz is used: 441 / 44100 is 10 ms.
  EXPECT_EQ(p.latency_label_output->text(), "10.00 ms - 441 Samples");
  // A rate of 0 passed in directly also falls back to 44100 Hz, which gives 5.80 ms for 256
  // frames.
  EXPECT_EQ(p.qmi_latency_text(256, 0), "5.80 ms - 256 Samples");
}

}  // namespace
