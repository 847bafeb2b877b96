#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

#include "platform/base/HostClock.h"
#include "platform/base/MainQueue.h"

#include "engine/QMSAudioDeviceServices.h"
#include "engine/QMSMIDISynthesizer.h"
#include "engine/QMSSimpleAudioEngine.h"
#include "engine/QMSAudioUnitComponent.h"
#include "platform/audio/InProcessAudioServices.h"
#include "platform/midikit/MidiCommand.h"
#include "platform/units/BuiltInComponents.h"
#include "platform/units/GeneralMidiUnit.h"
#include "engine/records/QMSAudioDeviceModel.h"

namespace {

constexpr std::uint64_t kPeriodNs = 2'666'666;  // 128 frames at 48 kHz

std::shared_ptr<QMSAudioNodeInfo> slotFor(const units::ComponentDescription& description) {
  auto slot = std::make_shared<QMSAudioNodeInfo>();
  if (auto c = units::ComponentRegistry::shared().find(description))
    slot->setQms_audio_node(std::make_shared<QMSAudioNode>(std::make_shared<QMSAudioUnitComponent>(c)));
  return slot;
}

double rms(const std::vector<float>& s, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return to > from ? std::sqrt(sum / (to - from)) : 0;
}

struct EngineFixture : ::testing::Test {
  std::shared_ptr<audio::InProcessAudioServices> services = std::make_shared<audio::InProcessAudioServices>();
  std::shared_ptr<QMSSimpleAudioEngine> engine = std::make_shared<QMSSimpleAudioEngine>(services);

  void SetUp() override {
    services->addDevice({.uid = "test:out", .name = "Test Out", .modelUid = "", .outputChannels = 2});
    services->addDevice({.uid = "test:four", .name = "Four Out", .modelUid = "", .outputChannels = 4});
    services->setDefaultOutput("test:out");
  }
  bool build(std::shared_ptr<QMSAudioNodeInfo> instrument, std::shared_ptr<QMSAudioDeviceInfo> output = nullptr,
             std::uint32_t frames = 128, std::vector<std::shared_ptr<QMSAudioNodeInfo>> effects = {}) {
    QMSSimpleAudioEngineInfo info;
    info.qms_output_node = std::move(output);
    info.qms_title = "Test";
    info.qms_sample_rate = 48000;
    info.qms_buffer_frame_size = frames;
    info.qms_code = 7;
    info.qms_instrument_node = std::move(instrument);
    info.qms_effects_nodes = std::move(effects);
    while (info.qms_effects_nodes.size() < 4) info.qms_effects_nodes.push_back(std::make_shared<QMSAudioNodeInfo>());
    std::promise<std::pair<bool, int>> answer;
    engine->qms_audio_engine_initialize_block(info, [&](bool ok, std::int32_t code) { answer.set_value({ok, code}); });
    auto future = answer.get_future();
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return false;
    const auto [ok, code] = future.get();
    EXPECT_EQ(code, 7);
    return ok && engine->qms_start_graph();
  }
  // Drives the device period by period in real time, as its thread would;
  // the left channel of each (or device channel `channel` of `channels`).
  std::vector<float> render(std::uint64_t t0, int periods, std::size_t channel = 0, std::size_t channels = 2) {
    std::vector<float> left;
    auto* out = services->outputs().back();
    for (int p = 0; p < periods; ++p) {
      while (base::hostTimeNow() < t0 + p * kPeriodNs) std::this_thread::sleep_for(std::chrono::microseconds(100));
      auto frames = out->renderPeriod(t0 + p * kPeriodNs);
      for (std::size_t i = channel; i < frames.size(); i += channels) left.push_back(frames[i]);
    }
    return left;
  }
  void TearDown() override { engine->qms_clean_graph(); }
};

TEST_F(EngineFixture, NoteThroughTheSynthesizerSoundsOnTheOutputAndNotBefore) {
  if (units::GeneralMidiUnit::soundFontPath().empty()) GTEST_SKIP() << "no General MIDI sound font";
  ASSERT_TRUE(build(slotFor(units::kGeneralMidiInstrument)));
  auto synth = std::make_shared<QMSMIDISynthesizer>();
  synth->qms_set_instrument_unit(engine->qms_unit(engine->qms_instrument()));
  // Silent until the note comes; the note sounds from then on. (Exact
  // placement within a period is the unit layer's test, with exact times.)
  const auto before = render(base::hostTimeNow(), 10);
  synth->scheduleCommands({std::make_shared<MidiNoteOnCommand>(64, 120, 0, base::hostTimeNow())});
  const auto after = render(base::hostTimeNow(), 50);
  EXPECT_LT(rms(before, 0, before.size()), 1e-6);
  EXPECT_GT(rms(after, 3 * 128, after.size()), 0.003);
  // Muted, then unmuted: the volume stays as set.
  ASSERT_TRUE(engine->qms_change_volume_output(0.5f));
  ASSERT_TRUE(engine->qms_volume_mute_output(true));
  EXPECT_TRUE(engine->qms_volume_output_is_mute());
  const auto muted = render(base::hostTimeNow(), 4);
  EXPECT_LT(rms(muted, 128, 4 * 128), 1e-7);
  ASSERT_TRUE(engine->qms_volume_mute_output(false));
  EXPECT_EQ(engine->qms_volume_output(), 0.5f);
  synth->qms_set_instrument_unit(nullptr);
  // Metering runs while started and stops before the graph goes.
  auto meter = engine->qms_audio_mixer_output_node();
  EXPECT_TRUE(meter->qms_is_metering());
  engine->qms_clean_graph();
  EXPECT_FALSE(meter->qms_is_metering());
}

TEST_F(EngineFixture, InstrumentSwapToNoneDetachesFirstAndFailedNodesLeaveTheGraphPlaying) {
  if (units::GeneralMidiUnit::soundFontPath().empty()) GTEST_SKIP() << "no General MIDI sound font";
  ASSERT_TRUE(build(slotFor(units::kGeneralMidiInstrument)));
  auto synth = std::make_shared<QMSMIDISynthesizer>();
  auto unit = engine->qms_unit(engine->qms_instrument());
  synth->qms_set_instrument_unit(unit);
  bool detachedFirst = false;
  engine->qms_set_instrument_will_change([&] {
    synth->qms_set_instrument_unit(nullptr);
    detachedFirst = engine->qms_unit(engine->qms_instrument()) != nullptr;  // still in the graph
  });
  // A component that cannot be made fails only its node.
  auto broken = std::make_shared<units::FunctionComponent>(
      units::ComponentDescription{units::kTypeEffect, units::fourCC("brok"), units::fourCC("test")}, "Broken", "Test",
      [](std::int32_t* status, std::string*) -> std::unique_ptr<units::AudioUnit> {
        *status = units::status::kFailedInitialization;
        return nullptr;
      });
  std::promise<std::shared_ptr<QMSAudioNode>> made;
  engine->qms_create_node_block(std::make_shared<QMSAudioUnitComponent>(broken), [&](auto node) { made.set_value(node); });
  EXPECT_EQ(made.get_future().get(), nullptr);
  // The swap waits for the render thread to take the new plan: keep rendering.
  std::atomic<bool> stop{false};
  std::thread device([&] {
    while (!stop) render(base::hostTimeNow(), 1);
  });
  EXPECT_TRUE(engine->qms_update_instrument(QMSAudioNodeInfo::QMSAudioNodeInfoVoid()));
  stop = true;
  device.join();
  EXPECT_TRUE(detachedFirst);
  EXPECT_EQ(synth->qms_instrument_unit(), nullptr);
  EXPECT_EQ(engine->qms_instrument(), nullptr);
  EXPECT_EQ(render(base::hostTimeNow(), 3).size(), 3u * 128);  // still renders
  engine->qms_set_instrument_will_change(nullptr);
}

// Clicks once at the start of every buffer it is given, and notes the rate.
std::atomic<double> clickRate{0};
float clickRender(float* const* buffers, std::uint32_t count, std::uint32_t frames, std::uint64_t, double rate) {
  clickRate = rate;
  for (std::uint32_t b = 0; b < count; ++b)
    if (buffers[b] && frames) buffers[b][0] = 0.25f;
  return 0.25f;
}

TEST_F(EngineFixture, MetronomeMixesIntoTheOutputAtItsOwnEnginesRate) {
  QMSSimpleAudioEngine::qms_set_metronome_render(&clickRender);
  ASSERT_TRUE(build(std::make_shared<QMSAudioNodeInfo>()));
  const auto left = render(base::hostTimeNow(), 2);
  EXPECT_FLOAT_EQ(left[0], 0.25f);
  EXPECT_FLOAT_EQ(left[128], 0.25f);
  EXPECT_FLOAT_EQ(left[1], 0.0f);
  EXPECT_EQ(clickRate.load(), 48000);
  // A second engine at another rate does not change the first one's.
  auto other = std::make_shared<QMSSimpleAudioEngine>(services);
  QMSSimpleAudioEngineInfo info;
  info.qms_sample_rate = 44100;
  info.qms_output_node = std::make_shared<QMSAudioDeviceInfo>();
  info.qms_output_node->setQms_audio_device_model(QMSAudioDeviceModel::QMSAudioDeviceNone());
  std::promise<bool> built;
  other->qms_audio_engine_initialize_block(info, [&](bool ok, std::int32_t) { built.set_value(ok); });
  ASSERT_TRUE(built.get_future().get());
  render(base::hostTimeNow(), 1);
  EXPECT_EQ(clickRate.load(), 48000);
  other->qms_clean_graph();
  QMSSimpleAudioEngine::qms_set_metronome_render(nullptr);
}

TEST_F(EngineFixture, AStereoGraphPlaysOnTheChosenPairOfAFourChannelDevice) {
  auto output = std::make_shared<QMSAudioDeviceInfo>();
  auto model = std::make_shared<QMSAudioDeviceModel>(base::Dict{
      {"id", static_cast<std::int64_t>(audio::deviceIdForUid("test:four"))}, {"och", 4}, {"ich", 0}});
  output->setQms_audio_device_model(model);
  output->setQms_output_channels(QMSAudioDeviceInfo::Channels{3, 4});
  QMSSimpleAudioEngine::qms_set_metronome_render(&clickRender);
  ASSERT_TRUE(build(std::make_shared<QMSAudioNodeInfo>(), output));
  EXPECT_FLOAT_EQ(render(base::hostTimeNow(), 1, 2, 4)[0], 0.25f);  // device channel 3
  EXPECT_FLOAT_EQ(render(base::hostTimeNow(), 1, 0, 4)[0], 0.0f);   // channel 1 stays silent
  QMSSimpleAudioEngine::qms_set_metronome_render(nullptr);
}

// A component that must be made asynchronously and never answers in time.
class SlowComponent : public units::Component {
 public:
  SlowComponent()
      : Component({units::kTypeEffect, units::fourCC("slow"), units::fourCC("test"),
                   units::kComponentFlagRequiresAsyncInstantiation},
                  "Slow", "Test") {}
  std::unique_ptr<units::AudioUnit> instantiate(std::int32_t* status, std::string*) const override {
    *status = units::status::kFailedInitialization;
    return nullptr;
  }
  void instantiateAsync(InstantiateHandler done) const override { pending = std::move(done); }
  mutable InstantiateHandler pending;
};

TEST_F(EngineFixture, AnAsynchronousUnitThatDoesNotAnswerInTimeFailsItsNode) {
  ASSERT_TRUE(build(std::make_shared<QMSAudioNodeInfo>()));
  engine->qms_set_async_instantiation_timeout(std::chrono::milliseconds(50));
  auto slow = std::make_shared<SlowComponent>();
  std::promise<std::shared_ptr<QMSAudioNode>> made;
  engine->qms_create_node_block(std::make_shared<QMSAudioUnitComponent>(slow), [&](auto node) { made.set_value(node); });
  auto future = made.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(future.get(), nullptr);
  // Its answer, when it finally comes, lands nowhere harmful.
  ASSERT_TRUE(slow->pending);
  slow->pending(nullptr, units::status::kFailedInitialization);
}

}  // namespace

namespace {

// A steady level, so that any gap in the output shows.
class Tone : public units::AudioUnit {
 public:
  Tone() : AudioUnit({units::kTypeMusicDevice, units::fourCC("tone"), units::fourCC("test")}, "Tone") { inputBuses_ = 0; }

 protected:
  std::int32_t render(const units::RenderContext& c, const units::FrameMidiEvent*, std::uint32_t) override {
    for (std::uint32_t ch = 0; ch < c.output.channelCount; ++ch) std::fill(c.output.channels[ch], c.output.channels[ch] + c.frames, 0.5f);
    return 0;
  }
};

class Pass : public units::AudioUnit {
 public:
  Pass() : AudioUnit({units::kTypeEffect, units::fourCC("pass"), units::fourCC("test")}, "Pass") {}

 protected:
  std::int32_t render(const units::RenderContext& c, const units::FrameMidiEvent*, std::uint32_t) override {
    for (std::uint32_t ch = 0; ch < c.output.channelCount; ++ch)
      for (std::uint32_t i = 0; i < c.frames; ++i) c.output.channels[ch][i] = c.inputs[0].channelCount ? c.inputs[0].channels[ch][i] : 0;
    return 0;
  }
};

template <typename Unit>
std::shared_ptr<QMSAudioComponent> testComponent() {
  Unit probe;
  return std::make_shared<QMSAudioUnitComponent>(std::make_shared<units::FunctionComponent>(
      probe.description(), probe.name(), "Test",
      [](std::int32_t*, std::string*) -> std::unique_ptr<units::AudioUnit> { return std::make_unique<Unit>(); }));
}

TEST_F(EngineFixture, InstrumentAndEffectSwapsWhileRenderingLeaveNoGap) {
  auto makeNode = [&](const std::shared_ptr<QMSAudioComponent>& component) {
    std::promise<std::shared_ptr<QMSAudioNode>> made;
    engine->qms_create_node_block(component, [&](auto node) { made.set_value(node); });
    return made.get_future().get();
  };
  auto slotOf = [](std::shared_ptr<QMSAudioNode> node) {
    auto slot = std::make_shared<QMSAudioNodeInfo>();
    slot->setQms_audio_node(std::move(node));
    return slot;
  };
  auto tone = testComponent<Tone>(), pass = testComponent<Pass>();
  ASSERT_TRUE(build(slotOf(std::make_shared<QMSAudioNode>(tone))));

  {
    const auto first = render(base::hostTimeNow(), 2);
    ASSERT_FALSE(first.empty());
    EXPECT_FLOAT_EQ(first.back(), 0.5f) << engine->qms_print_graph();
  }
  // Swaps wait for the render thread to take each new plan: it renders throughout.
  std::atomic<bool> stop{false};
  std::atomic<int> periods{0};
  int longestSilence = 0;
  std::thread device([&] {
    int silent = 0;
    while (!stop) {
      const auto left = render(base::hostTimeNow(), 1);
      silent = left.back() == 0 ? silent + 1 : 0;
      if (periods > 2) longestSilence = std::max(longestSilence, silent);
      ++periods;
    }
  });
  while (periods < 5) std::this_thread::yield();
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(engine->qms_update_instrument(slotOf(makeNode(tone))));
    auto a = slotOf(makeNode(pass)), b = slotOf(makeNode(pass));
    ASSERT_TRUE(engine->qms_update_effects({a, b, std::make_shared<QMSAudioNodeInfo>()}));
    EXPECT_EQ(engine->qms_effect(1), b->qms_audio_node());
    ASSERT_TRUE(engine->qms_update_effects({a}));
    EXPECT_EQ(engine->qms_effect(1), nullptr);
    ASSERT_TRUE(engine->qms_update_effects({std::make_shared<QMSAudioNodeInfo>()}));
  }
  const int until = periods + 3;
  while (periods < until) std::this_thread::yield();
  stop = true;
  device.join();
  EXPECT_EQ(longestSilence, 0);
  EXPECT_EQ(engine->qms_effect(0), nullptr);
}

}  // namespace

namespace {

// Sounds only when made ready the way the engine readies every unit before
// it joins the graph: at the engine's rate, with the host's callbacks.
class Ready : public units::AudioUnit {
 public:
  Ready() : AudioUnit({units::kTypeMusicDevice, units::fourCC("redy"), units::fourCC("test")}, "Ready") { inputBuses_ = 0; }

 protected:
  std::int32_t render(const units::RenderContext& c, const units::FrameMidiEvent*, std::uint32_t) override {
    const float level = outputFormat_.sampleRate == 48000 && hostCallbacks().beatAndTempo ? 0.5f : 0.0f;
    for (std::uint32_t ch = 0; ch < c.output.channelCount; ++ch) std::fill(c.output.channels[ch], c.output.channels[ch] + c.frames, level);
    return 0;
  }
};

// An effect that cannot start, as a plug-in whose instance cannot be made.
class Refuses : public Pass {
 protected:
  std::int32_t doInitialize() override { return units::status::kFailedInitialization; }
};

std::shared_ptr<QMSAudioNodeInfo> slotWith(std::shared_ptr<QMSAudioNode> node) {
  auto slot = std::make_shared<QMSAudioNodeInfo>();
  slot->setQms_audio_node(std::move(node));
  return slot;
}

std::shared_ptr<QMSAudioNode> madeBy(QMSSimpleAudioEngine& engine, const std::shared_ptr<QMSAudioComponent>& component) {
  std::promise<std::shared_ptr<QMSAudioNode>> made;
  engine.qms_create_node_block(component, [&](auto node) { made.set_value(node); });
  auto future = made.get_future();
  return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? future.get() : nullptr;
}

// Runs `swap` while a device thread renders (a swap waits for the render to
// take its plan), then answers the level of a few periods after it.
double levelAfter(EngineFixture& f, const std::function<bool()>& swap) {
  auto* out = f.services->outputs().back();
  std::atomic<bool> stop{false};
  std::thread device([&] {
    while (!stop) out->renderPeriod(base::hostTimeNow());
  });
  const bool swapped = swap();
  stop = true;
  device.join();
  EXPECT_TRUE(swapped);
  std::vector<float> left;
  for (int p = 0; p < 3; ++p) {
    const auto frames = out->renderPeriod(base::hostTimeNow());
    for (std::size_t i = 0; i < frames.size(); i += 2) left.push_back(frames[i]);
  }
  return rms(left, 0, left.size());
}

// Every buffer size the Audio pane offers: a unit swapped in renders whole
// periods, as one built with the graph does.
TEST_F(EngineFixture, InstrumentsAndEffectsSwappedInSoundAtEveryBufferSize) {
  const auto ready = testComponent<Ready>(), pass = testComponent<Pass>();
  for (std::uint32_t frames : {128u, 1024u, 2048u, 4096u}) {
    SCOPED_TRACE(frames);
    engine->qms_clean_graph();
    engine = std::make_shared<QMSSimpleAudioEngine>(services);
    ASSERT_TRUE(build(std::make_shared<QMSAudioNodeInfo>(), nullptr, frames));
    auto instrument = madeBy(*engine, ready);
    ASSERT_TRUE(instrument);
    EXPECT_NEAR(levelAfter(*this, [&] { return engine->qms_update_instrument(slotWith(instrument)); }), 0.5, 1e-6);
    auto effect = madeBy(*engine, pass);
    ASSERT_TRUE(effect);
    EXPECT_NEAR(levelAfter(*this, [&] { return engine->qms_update_effects({slotWith(effect)}); }), 0.5, 1e-6);
  }
}

// A unit whose initialise fails gives no node, and the graph goes on taking
// changes: the next effect swap plays.
TEST_F(EngineFixture, AUnitThatCannotStartGivesNoNodeAndTheNextChangeStillPlays) {
  ASSERT_TRUE(build(slotWith(std::make_shared<QMSAudioNode>(testComponent<Ready>()))));
  EXPECT_EQ(madeBy(*engine, testComponent<Refuses>()), nullptr);
  auto effect = madeBy(*engine, testComponent<Pass>());
  ASSERT_TRUE(effect);
  EXPECT_NEAR(levelAfter(*this, [&] { return engine->qms_update_effects({slotWith(effect)}); }), 0.5, 1e-6);
  EXPECT_EQ(engine->qms_effect(0), effect);
}

// A render that is late to take a new plan (a heavy plug-in, a loaded
// machine) does not undo the change: it is in force from the next period,
// and the changes after it still apply.
TEST_F(EngineFixture, ChangesThatTheRenderTakesLateStillCountAndLaterChangesApply) {
  ASSERT_TRUE(build(slotWith(std::make_shared<QMSAudioNode>(testComponent<Ready>()))));
  auto first = madeBy(*engine, testComponent<Pass>()), second = madeBy(*engine, testComponent<Pass>());
  ASSERT_TRUE(first && second);
  // Nothing renders while these wait for the render to take their plans.
  EXPECT_TRUE(engine->qms_update_effects({slotWith(first)}));
  EXPECT_EQ(engine->qms_effect(0), first);
  EXPECT_TRUE(engine->qms_update_effects({slotWith(second)}));
  EXPECT_EQ(engine->qms_effect(0), second);
  EXPECT_NEAR(levelAfter(*this, [&] { return engine->qms_update_effects({}); }), 0.5, 1e-6);
  EXPECT_EQ(engine->qms_effect(0), nullptr);
}

// A build meets units that are not installed (a node read from a project, with
// no component) or that cannot start: it leaves them out, says so, plays the
// rest, and takes later changes, which pass over the slots left out.
TEST_F(EngineFixture, ABuildLeavesOutMissingAndFailingUnitsAndPlaysTheRest) {
  auto missing = [] {
    auto node = std::make_shared<QMSAudioNode>();
    node->setQms_guid_comp_desc("aufx-gone-test");
    return node;
  };
  auto of = [](const std::shared_ptr<QMSAudioComponent>& c) { return std::make_shared<QMSAudioNode>(c); };
  const auto ready = testComponent<Ready>(), pass = testComponent<Pass>(), refuses = testComponent<Refuses>();
  struct Case {
    const char* what;
    std::shared_ptr<QMSAudioNode> instrument;
    std::vector<std::shared_ptr<QMSAudioNode>> effects;
    bool instrumentLeftOut;
    std::size_t effectsLeftOut;
    double level;
  } cases[] = {
      {"missing instrument", missing(), {of(pass)}, true, 0, 0.0},
      {"failing instrument", of(refuses), {of(pass)}, true, 0, 0.0},
      {"missing effect", of(ready), {missing(), of(pass)}, false, 1, 0.5},
      {"failing effects", of(ready), {of(refuses), of(pass), of(refuses)}, false, 2, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine->qms_clean_graph();
    engine = std::make_shared<QMSSimpleAudioEngine>(services);
    std::vector<std::shared_ptr<QMSAudioNodeInfo>> effects;
    for (const auto& e : c.effects) effects.push_back(slotWith(e));
    ASSERT_TRUE(build(slotWith(c.instrument), nullptr, 128, effects));
    EXPECT_EQ(engine->qms_instrument_left_out(), c.instrumentLeftOut);
    EXPECT_EQ(engine->qms_effects_left_out(), c.effectsLeftOut);
    EXPECT_EQ(engine->qms_instrument() == nullptr, c.instrumentLeftOut);
    EXPECT_NEAR(levelAfter(*this, [] { return true; }), c.level, 1e-6);
    auto instrument = madeBy(*engine, ready), effect = madeBy(*engine, pass);
    ASSERT_TRUE(instrument && effect);
    effects.push_back(slotWith(effect));
    EXPECT_NEAR(levelAfter(*this, [&] {
                  return engine->qms_update_instrument(slotWith(instrument)) && engine->qms_update_effects(effects);
                }),
                0.5, 1e-6);
    EXPECT_EQ(engine->qms_effect(c.effects.size() - c.effectsLeftOut), effect);
  }
}

TEST_F(EngineFixture, ProjectServicesMakeNodesThroughTheCurrentEngine) {
  QMSAudioDeviceServices project(std::make_shared<QMSAudioDeviceManager>(services, nullptr));
  auto tone = testComponent<Tone>();
  std::shared_ptr<QMSAudioNode> none = std::make_shared<QMSAudioNode>();
  project.qms_manager_create_audio_node_block(tone, [&](auto node) { none = node; });
  EXPECT_EQ(none, nullptr);  // no engine: at once, nothing
  ASSERT_TRUE(build(std::make_shared<QMSAudioNodeInfo>()));
  project.setEngineSource([this] { return engine; });
  std::promise<std::shared_ptr<QMSAudioNode>> made;
  project.qms_manager_create_audio_node_block(tone, [&](auto node) { made.set_value(node); });
  auto node = made.get_future().get();
  ASSERT_NE(node, nullptr);
  EXPECT_NE(engine->qms_unit(node), nullptr);  // placed in the engine's graph
}

}  // namespace

namespace {
struct ParameterDelegate : QMSSimpleAudioEngineProtocol {
  std::atomic<int> told{0};
  bool onMain = true;
  void qmp_changed_audiounit_parameter() override {
    onMain = onMain && base::MainQueue::isMainThread();
    ++told;
  }
};
// Runs the main queue for a while (the watch tells at most every half second).
void settle() {
  base::MainQueue::shared().runUntil([] { return false; }, std::chrono::milliseconds(1200));
}
}  // namespace

TEST_F(EngineFixture, AWatchedUnitsParameterMovesAreToldOncePerBurstOnlyWhileItIsWatched) {
  if (units::GeneralMidiUnit::soundFontPath().empty()) GTEST_SKIP() << "no General MIDI sound font";
  ASSERT_TRUE(build(slotFor(units::kGeneralMidiInstrument)));
  auto delegate = std::make_shared<ParameterDelegate>();
  engine->qms_set_delegate(delegate);
  const auto node = engine->qms_instrument();
  const auto unit = engine->qms_unit(node);
  ASSERT_TRUE(unit);
  std::vector<units::ParameterInfo> parameters;
  ASSERT_EQ(unit->parameterList(units::Scope::Global, &parameters), 0);
  ASSERT_FALSE(parameters.empty());
  const auto move = [&](float value) { unit->setParameter(parameters[0].id, units::Scope::Global, 0, value); };

  move(0.5f);
  settle();
  EXPECT_EQ(delegate->told, 0) << "no window has the keys: nothing is watched";

  // Becoming key twice leaves one working listener: the second replaces the first.
  engine->qms_listen_parameters(node);
  engine->qms_listen_parameters(node);
  EXPECT_TRUE(engine->qms_listens_parameters(node));
  std::thread other([&] {
    for (int i = 0; i < 5; ++i) move(0.1f * i);
  });
  other.join();
  EXPECT_TRUE(base::MainQueue::shared().runUntil([&] { return delegate->told > 0; }, std::chrono::seconds(5)));
  settle();
  EXPECT_EQ(delegate->told, 1) << "a burst of moves is told once";
  EXPECT_TRUE(delegate->onMain);

  engine->qms_remove_listen_parameters(node);
  EXPECT_FALSE(engine->qms_listens_parameters(node));
  move(0.9f);
  settle();
  EXPECT_EQ(delegate->told, 1) << "after the window let go nothing is told";

  // A node without a unit in this graph is never watched.
  const auto stranger = std::make_shared<QMSAudioNode>();
  engine->qms_listen_parameters(stranger);
  EXPECT_FALSE(engine->qms_listens_parameters(stranger));
}
