// Units that are missing or cannot start, met by the project controller's
// swaps and by the coordinator's build: each fails only itself.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/QMSAudioUnitComponent.h"
#include "platform/units/BuiltInComponents.h"
#include "tests/engine/QMSAudioManagerTestSupport.h"

namespace {

using namespace coordtest;

constexpr char kInstrumentError[] = "Cannot load Audio Instrument Unit";
constexpr char kEffectError[] = "Cannot load Audio Effect Unit";

// A steady 0.5.
class Level : public units::AudioUnit {
 public:
  Level() : AudioUnit({units::kTypeMusicDevice, units::fourCC("levl"), units::fourCC("test")}, "Level") { inputBuses_ = 0; }

 protected:
  std::int32_t render(const units::RenderContext& c, const units::FrameMidiEvent*, std::uint32_t) override {
    for (std::uint32_t ch = 0; ch < c.output.channelCount; ++ch) std::fill(c.output.channels[ch], c.output.channels[ch] + c.frames, 0.5f);
    return 0;
  }
};

// Its input plus 0.25, so an effect chain sounds without an instrument.
class Hum : public units::AudioUnit {
 public:
  Hum() : AudioUnit({units::kTypeEffect, units::fourCC("hum "), units::fourCC("test")}, "Hum") {}
  // Starting a unit (a plug-in's instance, a sound font) never holds up the main thread.
  static inline std::atomic<int> startedOnMain{0};

 protected:
  std::int32_t doInitialize() override {
    if (base::MainQueue::isMainThread()) ++startedOnMain;
    return units::status::kNoErr;
  }
  std::int32_t render(const units::RenderContext& c, const units::FrameMidiEvent*, std::uint32_t) override {
    for (std::uint32_t ch = 0; ch < c.output.channelCount; ++ch)
      for (std::uint32_t i = 0; i < c.frames; ++i)
        c.output.channels[ch][i] = 0.25f + (c.inputs[0].channelCount ? c.inputs[0].channels[ch][i] : 0.0f);
    return 0;
  }
};

// Made, but its initialise fails, as a plug-in whose instance cannot be made.
class Refuses : public Hum {
 protected:
  std::int32_t doInitialize() override { return units::status::kFailedInitialization; }
};

template <typename Unit>
std::shared_ptr<QMSAudioNodeInfo> slotOf() {
  static const auto component = [] {
    Unit probe;
    return std::make_shared<QMSAudioUnitComponent>(std::make_shared<units::FunctionComponent>(
        probe.description(), probe.name(), "Test",
        [](std::int32_t*, std::string*) -> std::unique_ptr<units::AudioUnit> { return std::make_unique<Unit>(); }));
  }();
  auto slot = std::make_shared<QMSAudioNodeInfo>();
  slot->setQms_audio_node(std::make_shared<QMSAudioNode>(component));
  return slot;
}

// A slot as a project file names a plug-in this machine does not have: the
// node keeps its identity and finds no component.
std::shared_ptr<QMSAudioNodeInfo> uninstalledSlot(const char* identity) {
  auto node = std::make_shared<QMSAudioNode>();
  node->setQms_guid_comp_desc(identity);
  auto slot = std::make_shared<QMSAudioNodeInfo>();
  slot->setQms_audio_node(std::move(node));
  return slot;
}

double levelOf(audio::InProcessAudioOutput* output) {
  double sum = 0;
  std::size_t n = 0;
  for (int p = 0; p < 4; ++p)
    for (float v : output->renderPeriod(base::hostTimeNow())) sum += double(v) * v, ++n;
  return n ? std::sqrt(sum / n) : 0;
}

}  // namespace

TEST_F(CoordinatorFixture, ASwapToAUnitThatCannotStartShowsItsMessageAndLeavesTheProjectAndTheGraphAsTheyWere) {
  auto doc = document("Song");
  doc->project->qms_project_info()->setQms_instrument(slotOf<Level>());
  ASSERT_TRUE(bind(doc));
  auto* output = audioServices->outputs().back();
  auto swapEffect = [&](std::size_t position, std::size_t chainLength) {
    RenderWhile rendering(output);
    doc->project->qms_change_effect_position_undo(slotOf<Hum>(), position, false);
    ASSERT_TRUE(pumpUntil([&] { return manager->qms_audio_engine()->qms_effect(chainLength - 1) != nullptr; }));
    settle();
  };
  // A unit that starts is started off the main thread.
  swapEffect(1, 1);
  EXPECT_NEAR(levelOf(output), 0.75, 1e-6);
  EXPECT_EQ(Hum::startedOnMain.load(), 0);

  const auto instrument = doc->project->qms_instrument();
  const auto effects = doc->project->qms_effects();
  const auto undoName = doc->undo.undoActionName();
  const long changes = doc->undo.changeCount();
  {
    RenderWhile rendering(output);
    doc->project->qms_change_instrument_undo(slotOf<Refuses>(), false);
    ASSERT_TRUE(pumpUntil([&] { return doc->errors.size() == 1; }));
    doc->project->qms_change_effect_position_undo(slotOf<Refuses>(), 0, false);
    ASSERT_TRUE(pumpUntil([&] { return doc->errors.size() == 2; }));
    settle();
  }
  EXPECT_EQ(doc->errors, (std::vector<std::string>{kInstrumentError, kEffectError}));
  EXPECT_EQ(doc->project->qms_instrument(), instrument);
  EXPECT_EQ(doc->project->qms_effects(), effects);
  EXPECT_EQ(doc->undo.undoActionName(), undoName);
  EXPECT_EQ(doc->undo.changeCount(), changes);
  EXPECT_NEAR(levelOf(output), 0.75, 1e-6);

  // The next change goes through.
  swapEffect(2, 2);
  EXPECT_EQ(doc->errors.size(), 2u);
  EXPECT_NEAR(levelOf(output), 1.0, 1e-6);
}

TEST_F(CoordinatorFixture, AProjectNamingUnitsThatAreMissingOrCannotStartPlaysTheRestAndSaysWhatIsLeftOut) {
  struct Case {
    const char* what;
    std::shared_ptr<QMSAudioNodeInfo> instrument;
    std::vector<std::shared_ptr<QMSAudioNodeInfo>> effects;
    std::vector<std::string> errors;
    double level;
  } cases[] = {
      {"uninstalled instrument", uninstalledSlot("aumu-Gone-Test"), {slotOf<Hum>()}, {kInstrumentError}, 0.25},
      {"uninstalled effect", slotOf<Level>(), {uninstalledSlot("aufx-Gone-Test"), slotOf<Hum>()}, {kEffectError}, 0.75},
      {"nothing starts but one effect", slotOf<Refuses>(), {slotOf<Refuses>(), slotOf<Hum>(), slotOf<Refuses>()},
       {kInstrumentError, kEffectError}, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = document(c.what);
    doc->project->qms_project_info()->setQms_instrument(c.instrument);
    auto effects = c.effects;
    effects.resize(4, std::make_shared<QMSAudioNodeInfo>());
    doc->project->qms_project_info()->setQms_effects(effects);
    ASSERT_TRUE(bind(doc));
    settle();
    EXPECT_TRUE(manager->qms_audio_engine()->qms_is_running());
    EXPECT_EQ(doc->errors, c.errors);
    // The project still names what it had, for a machine that has it.
    EXPECT_EQ(doc->project->qms_instrument(), c.instrument);
    EXPECT_EQ(doc->project->qms_effects(), effects);
    EXPECT_NEAR(levelOf(audioServices->outputs().back()), c.level, 1e-6);
  }
}
