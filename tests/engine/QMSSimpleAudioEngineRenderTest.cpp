#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

#include "engine/QMSAudioUnitComponent.h"
#include "engine/QMSMIDISynthesizer.h"
#include "engine/QMSSimpleAudioEngine.h"
#include "engine/TLMetronome.h"
#include "platform/audio/InProcessAudioServices.h"
#include "platform/base/HostClock.h"
#include "platform/midikit/MidiCommand.h"
#include "platform/units/BuiltInComponents.h"
#include "platform/units/GeneralMidiUnit.h"
#include "platform/units/lv2/Lv2AudioUnit.h"
#include "platform/units/lv2/Lv2World.h"
#include "tests/lv2/Lv2TestSupport.h"
#include "tests/support/ForwardingAudio.h"
#include "tests/units/RenderThreadTrap.h"

namespace {

using testsupport::RenderThreadTrap;
constexpr std::uint64_t kPeriodNs = 2'666'666;  // 128 frames at 48 kHz

// The in-process back end with the trap on for the render callback alone: what
// is counted is the engine's render (output unit, graph, units, notifications),
// not the test back end's own buffer and lock around it.
class TrappedOutput final : public testsupport::ForwardingAudioOutput {
 public:
  using ForwardingAudioOutput::ForwardingAudioOutput;
  int start(RenderCallback render, FailureHandler onFailure) override {
    return ForwardingAudioOutput::start(
        [render = std::move(render)](float* buffer, std::uint32_t frames, std::uint32_t channels, std::uint64_t time) {
          RenderThreadTrap trap;
          render(buffer, frames, channels, time);
        },
        std::move(onFailure));
  }
};

class TrappedServices final : public testsupport::ForwardingAudioServices {
 public:
  using ForwardingAudioServices::ForwardingAudioServices;
  std::unique_ptr<audio::AudioOutput> createOutput() override {
    return std::make_unique<TrappedOutput>(ForwardingAudioServices::createOutput());
  }
};

std::shared_ptr<QMSAudioNodeInfo> slotFor(std::shared_ptr<const units::Component> component) {
  auto slot = std::make_shared<QMSAudioNodeInfo>();
  if (component) slot->setQms_audio_node(std::make_shared<QMSAudioNode>(std::make_shared<QMSAudioUnitComponent>(component)));
  return slot;
}

// mda's Delay, from Debian's mda-lv2, as the run's registry knows it.
std::shared_ptr<const units::Component> mdaDelay() {
  static auto* world = new units::lv2::Lv2World(lv2test::mdaPath());
  static bool registered = (units::lv2::registerLv2Components(*world, units::ComponentRegistry::shared()), true);
  (void)registered;
  for (const auto& c : units::ComponentRegistry::shared().components())
    if (auto* lv2 = dynamic_cast<const units::lv2::Lv2Component*>(c.get()); lv2 && lv2->info().uri == lv2test::kDelay)
      return c;
  return nullptr;
}

struct EngineRenderFixture : ::testing::Test {
  std::shared_ptr<audio::InProcessAudioServices> devices = std::make_shared<audio::InProcessAudioServices>();
  std::shared_ptr<QMSSimpleAudioEngine> engine =
      std::make_shared<QMSSimpleAudioEngine>(std::make_shared<TrappedServices>(devices));

  void SetUp() override {
    devices->addDevice({.uid = "test:out", .name = "Test Out", .modelUid = "", .outputChannels = 2});
    devices->setDefaultOutput("test:out");
  }
  void TearDown() override { engine->qms_clean_graph(); }
  QMSSimpleAudioEngineInfo info(std::shared_ptr<QMSAudioNodeInfo> instrument,
                                std::vector<std::shared_ptr<QMSAudioNodeInfo>> effects) {
    QMSSimpleAudioEngineInfo i;
    i.qms_title = "Render";
    i.qms_sample_rate = 48000;
    i.qms_buffer_frame_size = 128;
    i.qms_instrument_node = std::move(instrument);
    i.qms_effects_nodes = std::move(effects);
    return i;
  }
  bool build(const QMSSimpleAudioEngineInfo& i) {
    std::promise<bool> built;
    engine->qms_audio_engine_initialize_block(i, [&](bool ok, std::int32_t) { built.set_value(ok); });
    return built.get_future().get() && engine->qms_start_graph();
  }
};

// On a render thread of its own: the General MIDI instrument, an LV2 effect,
// the mixers, the metronome and the output unit, while the main thread queues
// notes and detaches and attaches the synthesizer (removing and adding its
// render notification) and another notification on the output mixer.
TEST_F(EngineRenderFixture, TheRenderNeitherAllocatesNorLocksWhileNotesQueueAndNotificationsComeAndGo) {
  if (!RenderThreadTrap::available()) GTEST_SKIP() << "the trap is off in sanitizer builds";
  if (units::GeneralMidiUnit::soundFontPath().empty()) GTEST_SKIP() << "no General MIDI sound font";
  auto delay = mdaDelay();
  ASSERT_TRUE(delay) << "mda-lv2 is not installed";
  TLMetronome::shared().setOn(true);
  ASSERT_TRUE(build(info(slotFor(units::ComponentRegistry::shared().find(units::kGeneralMidiInstrument)), {slotFor(delay)})));
  auto unit = engine->qms_unit(engine->qms_instrument());
  ASSERT_TRUE(unit);
  auto synth = std::make_shared<QMSMIDISynthesizer>();
  synth->qms_set_instrument_unit(unit);

  std::atomic<int> periods{0};
  std::atomic<bool> stop{false};
  double loudest = 0;
  std::thread render([&] {
    auto* out = devices->outputs().back();
    for (std::uint64_t t = base::hostTimeNow(); !stop; t += kPeriodNs) {
      while (base::hostTimeNow() < t) std::this_thread::yield();
      const auto frames = out->renderPeriod(t);
      for (float s : frames) loudest = std::max(loudest, double(std::fabs(s)));
      periods.fetch_add(1);
    }
  });
  // FluidSynth's first write on a thread sets up OpenMP's state for it, once.
  while (periods.load() < 2) std::this_thread::yield();
  const std::size_t allocations = RenderThreadTrap::allocations(), locks = RenderThreadTrap::locks();
  auto mixer = engine->qms_audio_mixer_output();
  auto countPeriods = +[](void* user, units::AudioUnit::RenderPhase, const units::RenderContext&) {
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
  };
  std::atomic<int> mixerCalls{0};
  for (int round = 0; round < 60; ++round) {
    const std::uint64_t now = base::hostTimeNow();
    const auto note = static_cast<std::uint8_t>(48 + round % 24);
    synth->scheduleCommands({std::make_shared<MidiNoteOnCommand>(note, 100, round % 2, now),
                             std::make_shared<MidiNoteOffCommand>(note, 0, round % 2, now + 20 * kPeriodNs)});
    unit->sendMidiEvent({now, 0xB0, 1, static_cast<std::uint8_t>(round)});
    ASSERT_EQ(mixer->addRenderNotify(countPeriods, &mixerCalls), 0);
    const int until = periods.load() + 2;
    while (periods.load() < until) std::this_thread::yield();
    mixer->removeRenderNotify(countPeriods, &mixerCalls);
    if (round % 10 == 9) {
      synth->qms_set_instrument_unit(nullptr);
      synth->qms_set_instrument_unit(unit);
    }
  }
  stop = true;
  render.join();
  synth->qms_set_instrument_unit(nullptr);
  TLMetronome::shared().setOn(false);
  // (FluidSynth 2.3 frees one block it made elsewhere in each write; frees are not counted.)
  EXPECT_EQ(RenderThreadTrap::allocations(), allocations);
  EXPECT_EQ(RenderThreadTrap::locks(), locks);
  EXPECT_GT(mixerCalls.load(), 60);
  EXPECT_GT(loudest, 0.01);  // the notes and clicks were heard
}

// Passes its input through: an effect with nothing of its own.
class Thru : public units::AudioUnit {
 public:
  Thru() : AudioUnit({units::kTypeEffect, units::fourCC("thru"), units::fourCC("test")}, "Thru") {}

 protected:
  std::int32_t render(const units::RenderContext& c, const units::FrameMidiEvent*, std::uint32_t) override {
    for (std::uint32_t ch = 0; ch < c.output.channelCount; ++ch)
      std::fill(c.output.channels[ch], c.output.channels[ch] + c.frames, 0.0f);
    return units::status::kNoErr;
  }
};

// The engine is handed to the main thread before its build on the engine
// queue ends (the coordinator publishes it at once); what the build places is
// read under the engine's lock. A race shows under the thread sanitizer.
TEST_F(EngineRenderFixture, TheInstrumentAndEffectsAreReadSafelyWhileTheBuildPlacesThem) {
  auto thru = std::make_shared<units::FunctionComponent>(
      units::ComponentDescription{units::kTypeEffect, units::fourCC("thru"), units::fourCC("test")}, "Thru", "Test",
      [](std::int32_t*, std::string*) -> std::unique_ptr<units::AudioUnit> { return std::make_unique<Thru>(); });
  for (int run = 0; run < 5; ++run) {
    auto built = std::make_shared<QMSSimpleAudioEngine>(std::make_shared<TrappedServices>(devices));
    std::atomic<bool> done{false};
    bool ok = false;
    built->qms_audio_engine_initialize_block(info(nullptr, {slotFor(thru), slotFor(thru)}), [&](bool answer, std::int32_t) {
      ok = answer;
      done = true;
    });
    while (!done) {
      // What the interface asks of a document's engine while it is being built.
      built->qms_instrument();
      built->qms_effect(0);
      built->qms_effect(1);
    }
    EXPECT_TRUE(ok);
    EXPECT_TRUE(built->qms_effect(0));
    EXPECT_TRUE(built->qms_effect(1));
    built->qms_clean_graph();
  }
}

}  // namespace
