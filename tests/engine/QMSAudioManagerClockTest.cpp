// The clock as the coordinator runs it: the stored clock list of an earlier
// run, with no preference window ever opened, sends clock to its destination
// once a document is bound, and resets of the session leave one stream.

#include <gtest/gtest.h>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSLogic.h"
#include "engine/core/QMSProjectInfoController.h"
#include "engine/QMSAudioManager.h"
#include "engine/QMSAudioManagerDocument.h"
#include "engine/QMSMidiClockGenerator.h"
#include "platform/audio/InProcessAudioServices.h"
#include "platform/base/MainQueue.h"
#include "platform/base/UserDefaults.h"
#include "platform/midi/InProcessMidiServices.h"
#include "tests/engine/ClockTestContext.h"
#include "tests/engine/QMSAudioManagerTestSupport.h"
#include "tests/support/WaitFor.h"

namespace {

using namespace std::chrono_literals;

using coordtest::TestDocument;

TEST(QMSAudioManagerClockTest, TheStoredListClocksItsDestinationFromTheFirstSetUpAndResetsLeaveOneStream) {
  auto midiServices = std::make_shared<midi::InProcessMidiServices>();
  midi::installServices(midiServices);
  const auto drums = midiServices->addDevice({"Drum Machine", "Maker", std::nullopt, {{"Port 1", {}, {"Drums In"}}}});
  const midi::EndpointRef drumsIn = drums.entities[0].destinations[0].ref;
  const auto synth = midiServices->addDevice({"Synth", "Maker", std::nullopt, {{"Port 1", {}, {"Synth In"}}}});
  auto audioServices = std::make_shared<audio::InProcessAudioServices>();
  audioServices->addDevice({.uid = "test:out", .name = "Test Out", .modelUid = "", .outputChannels = 2});
  audioServices->setDefaultOutput("test:out");
  base::UserDefaults defaults{base::UserDefaults::standardPath()};
  QMSLogic::shared().InitializeLogic(defaults);

  // As an earlier run stored it: the drum machine ticked, the synth not.
  auto present = QMSMidiClockContext::qms_present_destinations();
  ASSERT_EQ(present.size(), 2u);
  QMSLogic::shared().qms_preference()->wrl_set_key_obj(
      WL_ARR_PREF_MIDI_CLOCK_DEVICES, base::Array{clocktest::entry(*present[0], true), clocktest::entry(*present[1], false)});

  auto manager = std::make_shared<QMSAudioManager>(audioServices);
  manager->InitializeAudioManager_buffer_frame_size(48000, 128);
  int setUps = 0;
  auto listener = std::make_shared<int>(0);
  QMSLogic::shared().qms_notification_center()->wl_listen_event_key_block(
      listener, p_audio_engine_initialized, [&](const WRLEvent&) { ++setUps; });
  auto document = TestDocument::make("Song", manager->qms_project_services());
  document->project->qms_set_tempo_bpm(300);
  manager->qms_generic_changed_document(document);
  ASSERT_TRUE(base::MainQueue::shared().runUntil([&] { return setUps == 1; }, 60s));
  ASSERT_TRUE(base::MainQueue::shared().runUntil([&] { return midiServices->sentTo(drumsIn).size() >= 8; }, 15s));

  for (int reset = 0; reset < 3; ++reset) {
    manager->qms_generic_reset([](bool) {});
    ASSERT_TRUE(base::MainQueue::shared().runUntil([&] { return setUps == 2 + reset; }, 60s));
  }
  const std::size_t before = midiServices->sentTo(drumsIn).size();
  ASSERT_TRUE(base::MainQueue::shared().runUntil([&] { return midiServices->sentTo(drumsIn).size() >= before + 8; }, 15s));
  ASSERT_EQ(manager->qms_midi_clock_generator()->qms_endpoints().size(), 1u);
  if (auto engine = manager->qms_audio_engine()) engine->qms_clean_graph();
  manager.reset();

  // One stream across the resets: clock after clock at 300 beats a minute, or
  // a new start after the timer was held up a whole period; never two
  // streams side by side.
  EXPECT_TRUE(midiServices->sentTo(synth.entities[0].destinations[0].ref).empty());
  const std::uint64_t n = 8'333'300;
  const auto sent = midiServices->sentTo(drumsIn);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].bytes, std::vector<std::uint8_t>{0xF8});
    if (i == 0) continue;
    const std::uint64_t gap = sent[i].timeStamp - sent[i - 1].timeStamp;
    EXPECT_TRUE(gap == n || gap >= 4 * n) << i << ": " << gap;
  }
}

}  // namespace
