#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "engine/QMSAudioUnitComponent.h"
#include "engine/QMSMIDISynthesizer.h"
#include "platform/units/BuiltInComponents.h"
#include "platform/units/GeneralMidiUnit.h"
#include "tests/engine/QMSAudioManagerTestSupport.h"

namespace {

using namespace coordtest;

class MidiEcho : public units::AudioUnit {
 public:
  MidiEcho() : AudioUnit({units::kTypeMusicEffect, units::fourCC("echo"), units::fourCC("test")}, "Echo") {}

 protected:
  std::int32_t render(const units::RenderContext& c, const units::FrameMidiEvent*, std::uint32_t) override {
    for (std::uint32_t ch = 0; ch < c.output.channelCount; ++ch)
      for (std::uint32_t i = 0; i < c.frames; ++i)
        c.output.channels[ch][i] = c.inputs[0].channelCount ? c.inputs[0].channels[ch][i] : 0;
    return 0;
  }
};

std::shared_ptr<QMSAudioNodeInfo> echoSlot(const std::shared_ptr<QMSAudioManager>& manager) {
  static auto component = [] {
    auto c = std::make_shared<units::FunctionComponent>(
        MidiEcho().description(), "Echo", "Test",
        [](std::int32_t*, std::string*) -> std::unique_ptr<units::AudioUnit> { return std::make_unique<MidiEcho>(); });
    units::ComponentRegistry::shared().add(c);
    return std::make_shared<QMSAudioUnitComponent>(c);
  }();
  // A node made by the running graph, as an effect change makes it.
  std::shared_ptr<QMSAudioNode> node;
  bool done = false;
  manager->qms_manager_create_audio_node_block(component, [&](std::shared_ptr<QMSAudioNode> made) {
    base::MainQueue::shared().async([&, made] {
      node = made;
      done = true;
    });
  });
  base::MainQueue::shared().runUntil([&] { return done; }, std::chrono::seconds(10));
  auto slot = std::make_shared<QMSAudioNodeInfo>();
  slot->setQms_audio_node(node);
  return slot;
}

// Another program plays the virtual port without pause while effects that
// take MIDI come and go: the receive thread only ever reaches the published
// units' queues (the thread sanitizer run checks there is no race).
TEST_F(CoordinatorFixture, VirtualInputWhileEffectsAreSwappedNeverTouchesTheChangingChain) {
  auto doc = document("Song");
  ASSERT_TRUE(bind(doc));
  auto* output = audioServices->outputs().back();
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread other([&] {
    while (!stop) {
      midiServices->sendToVirtual("Tolvane", {{0, {0x90, 60, 80}}, {0, {0x80, 60, 0}}});
      ++sent;
    }
  });
  {
    RenderWhile rendering(output);
    for (int round = 0; round < 10; ++round) {
      auto slot = echoSlot(manager);
      ASSERT_TRUE(slot->qms_audio_node());
      doc->project->qms_set_effect_position(slot, round % 4);
      settle();
      doc->project->qms_set_effect_position(std::make_shared<QMSAudioNodeInfo>(), round % 4);
      settle();
    }
  }
  stop = true;
  other.join();
  EXPECT_GT(sent.load(), 0);
  EXPECT_TRUE(manager->qms_route()->midi_effects.empty());
  EXPECT_TRUE(manager->qms_audio_engine()->qms_is_running());
}

// A render that takes a new chain late (a stalled device, a starved thread)
// does not undo the change: what the receive thread plays follows the graph,
// and the change after it still applies. Nothing renders here, so each
// update waits out its time for the render.
TEST_F(CoordinatorFixture, EffectChangesTheRenderTakesLateStillCountAndTheNextOneApplies) {
  auto doc = document("Song");
  ASSERT_TRUE(bind(doc));
  auto slot = echoSlot(manager);
  ASSERT_TRUE(slot->qms_audio_node());
  doc->project->qms_set_effect_position(slot, 0);
  settle();
  EXPECT_EQ(manager->qms_audio_engine()->qms_effect(0), slot->qms_audio_node());
  EXPECT_EQ(manager->qms_route()->midi_effects.size(), 1u);
  doc->project->qms_set_effect_position(std::make_shared<QMSAudioNodeInfo>(), 0);
  settle();
  EXPECT_EQ(manager->qms_audio_engine()->qms_effect(0), nullptr);
  EXPECT_TRUE(manager->qms_route()->midi_effects.empty());
}

TEST_F(CoordinatorFixture, TheSynthesizerLetsGoOfTheInstrumentBeforeASwapToAMidiOutputRemovesIt) {
  auto doc = document("Song");
  ASSERT_TRUE(bind(doc));
  auto synth = std::dynamic_pointer_cast<QMSMIDISynthesizer>(manager->qms_midi_engine()->qms_synth());
  ASSERT_TRUE(synth);
  auto instrument = manager->qms_audio_engine()->qms_unit(manager->qms_manager_instrument());
  ASSERT_TRUE(instrument);
  EXPECT_EQ(synth->qms_instrument_unit(), instrument);
  std::weak_ptr<units::AudioUnit> gone = instrument;
  instrument.reset();
  auto record = std::make_shared<QMSMIDIDeviceInfo>();
  record->qms_set_midi_device(device("Synth"));
  auto slot = QMSAudioNodeInfo::QMSAudioNodeInfoMidi();
  slot->setQms_audio_midi_device(record);
  {
    RenderWhile rendering(audioServices->outputs().back());
    doc->project->qms_set_instrument(slot);
    settle();
  }
  EXPECT_EQ(synth->qms_instrument_unit(), nullptr);
  EXPECT_TRUE(gone.expired()) << "nothing holds the old instrument once it left the graph";
}

// The main thread is busy (a live swap loading a sound font, a drawing, a
// dialog) while the player strikes a key: the note is routed on the receive
// thread and sounds within a few periods; the views hear of it, on the main
// thread, once it is free again.
TEST_F(CoordinatorFixture, AControllerNoteSoundsWhileTheMainThreadIsBusyAndTheViewsHearOfItOnTheMainThread) {
  if (units::GeneralMidiUnit::soundFontPath().empty()) GTEST_SKIP() << "no General MIDI sound font";
  auto doc = document("Song");
  ASSERT_TRUE(bind(doc));
  settle();
  auto* output = audioServices->outputs().back();
  std::atomic<int> inputEvents{0}, offMain{0};
  auto listener = std::make_shared<int>(0);
  doc->center->wl_listen_event_key_block(listener, p_midi_scheduled_input_command, [&](const WRLEvent&) {
    ++inputEvents;
    if (!base::MainQueue::isMainThread()) ++offMain;
  });
  const auto source = device("Keystation")->sources().at(0)->reference();

  std::atomic<bool> sounded{false}, notesOn{false}, stalled{false};
  std::thread player([&] {
    while (!stalled) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(midiServices->pushToSource(source, {{0, {0x90, 64, 120}}}));
    notesOn = !manager->qms_notes_on().empty();
    constexpr std::uint64_t kPeriod = 2'666'666;  // 128 frames at 48 kHz
    const std::uint64_t t0 = base::hostTimeNow();
    for (int p = 0; p < 60 && !sounded; ++p) {
      while (base::hostTimeNow() < t0 + p * kPeriod) std::this_thread::sleep_for(std::chrono::microseconds(100));
      const auto frames = output->renderPeriod(t0 + p * kPeriod);
      double sum = 0;
      for (float f : frames) sum += static_cast<double>(f) * f;
      if (!frames.empty() && std::sqrt(sum / frames.size()) > 0.003) sounded = true;
    }
  });
  // The stall: the main thread does nothing else until the player is done.
  int eventsDuringStall = -1;
  base::MainQueue::shared().async([&] {
    stalled = true;
    player.join();
    eventsDuringStall = inputEvents.load();
  });
  pump();
  EXPECT_TRUE(notesOn);
  EXPECT_TRUE(sounded);
  EXPECT_EQ(eventsDuringStall, 0) << "the views' event waits for the main thread";
  ASSERT_TRUE(pumpUntil([&] { return inputEvents.load() == 1; }));
  EXPECT_EQ(offMain.load(), 0);
}

}  // namespace
