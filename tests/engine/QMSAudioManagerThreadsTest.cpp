#include <gtest/gtest.h>

#include <thread>

#include "engine/QMSAudioUnitComponent.h"
#include "engine/QMSMIDISynthesizer.h"
#include "platform/units/BuiltInComponents.h"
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

}  // namespace
