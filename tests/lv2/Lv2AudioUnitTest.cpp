#include <gtest/gtest.h>

#include <vector>

#include "Lv2TestSupport.h"
#include "platform/units/Component.h"
#include "platform/units/lv2/Lv2AudioUnit.h"
#include "platform/units/lv2/Lv2World.h"

using namespace units;
using namespace units::lv2;

namespace {

constexpr std::uint32_t kFrames = 128;

class Lv2AudioUnitTest : public ::testing::Test {
 protected:
  void SetUp() override { registerLv2Components(world_, registry_); }

  std::unique_ptr<AudioUnit> make(const std::string& uri) {
    for (const auto& component : registry_.components()) {
      auto* lv2 = dynamic_cast<const Lv2Component*>(component.get());
      if (!lv2 || lv2->info().uri != uri) continue;
      std::int32_t status = -1;
      auto unit = component->instantiate(&status, nullptr);
      EXPECT_EQ(status, status::kNoErr);
      EXPECT_EQ(unit->setMaximumFramesPerSlice(kFrames), status::kNoErr);
      EXPECT_EQ(unit->setStreamFormat(Scope::Output, 0, {48000, 2}), status::kNoErr);
      EXPECT_EQ(unit->initialize(), status::kNoErr);
      return unit;
    }
    ADD_FAILURE() << uri << " is not registered";
    return nullptr;
  }

  // Renders `periods` periods; answers the left channel.
  std::vector<float> render(AudioUnit& unit, int periods) {
    std::vector<float> left(kFrames * periods), right(kFrames * periods);
    for (int p = 0; p < periods; ++p) {
      float* channels[2] = {left.data() + p * kFrames, right.data() + p * kFrames};
      RenderContext context;
      context.hostTime = 1'000'000'000ull + p * 2'666'667ull;
      context.frames = kFrames;
      context.sampleRate = 48000;
      context.output = {channels, 2};
      EXPECT_EQ(unit.process(context), status::kNoErr);
    }
    return left;
  }

  // A probe port's value, read between periods.
  static float probed(AudioUnit& probe, lv2test::probe::Port port) {
    return dynamic_cast<Lv2AudioUnit&>(probe).lv2Unit()->outputValue(port);
  }

  Lv2World world_{lv2test::mdaPath(lv2test::writeMissingBinaryBundle() + ":" + lv2test::probePath())};
  ComponentRegistry registry_;
};

}  // namespace

TEST_F(Lv2AudioUnitTest, RegistryHoldsEveryPluginByItsIdentity) {
  ASSERT_TRUE(registry_.findIdentity("aumu-No25-kMhc"));
  EXPECT_EQ(registry_.findIdentity("aumu-No25-kMhc")->name(), "MDA Piano");
  EXPECT_EQ(registry_.findIdentity("aumu-No25-kMhc")->manufacturerName(), "MDA LV2");
  EXPECT_EQ(registry_.componentsMatching({kTypeMusicDevice, 0, 0, 0, 0}).size(), 5u);  // four and the broken one
  // Registering again replaces, never doubles.
  const std::size_t count = registry_.components().size();
  registerLv2Components(world_, registry_);
  EXPECT_EQ(registry_.components().size(), count);
}

TEST_F(Lv2AudioUnitTest, NoteSentThroughTheUnitInterfaceSounds) {
  auto piano = make(lv2test::kPiano);
  ASSERT_TRUE(piano);
  EXPECT_EQ(lv2test::rms(render(*piano, 4).data(), 4 * kFrames), 0.0);
  ASSERT_TRUE(piano->sendMidiEvent({0, 0x90, 60, 100}));
  EXPECT_GT(lv2test::rms(render(*piano, 40).data(), 40 * kFrames), 0.01);
}

TEST_F(Lv2AudioUnitTest, ClassInfoIsThePluginStateAndSurvivesUninitialiseAndANewUnit) {
  auto piano = make(lv2test::kPiano);
  ASSERT_TRUE(piano);
  std::vector<ParameterInfo> parameters;
  ASSERT_EQ(piano->parameterList(Scope::Global, &parameters), status::kNoErr);
  ASSERT_FALSE(parameters.empty());
  const std::uint32_t id = parameters.front().id;
  std::vector<std::pair<std::uint32_t, float>> heard;
  piano->setParameterListener([&](std::uint32_t changed, Scope, std::uint32_t, float value) {
    heard.emplace_back(changed, value);
  });
  ASSERT_EQ(piano->setParameter(id, Scope::Global, 0, 0.25f), status::kNoErr);
  EXPECT_EQ(heard, (std::vector<std::pair<std::uint32_t, float>>{{id, 0.25f}}));

  std::vector<std::uint8_t> state;
  ASSERT_EQ(piano->classInfo(&state), status::kNoErr);
  EXPECT_NE(std::string(state.begin(), state.end()).find(lv2test::kPiano), std::string::npos);

  piano->uninitialize();
  ASSERT_EQ(piano->initialize(), status::kNoErr);
  float value = 0;
  ASSERT_EQ(piano->parameter(id, Scope::Global, 0, &value), status::kNoErr);
  EXPECT_FLOAT_EQ(value, 0.25f);

  auto copy = make(lv2test::kPiano);
  ASSERT_EQ(copy->setClassInfo(state), status::kNoErr);
  ASSERT_EQ(copy->parameter(id, Scope::Global, 0, &value), status::kNoErr);
  EXPECT_FLOAT_EQ(value, 0.25f);

  const std::string junk = "not a state";
  EXPECT_EQ(copy->setClassInfo({junk.begin(), junk.end()}), status::kInvalidPropertyValue);
  auto jx10 = make(lv2test::kJX10);
  EXPECT_EQ(jx10->setClassInfo(state), status::kInvalidPropertyValue);
}

TEST_F(Lv2AudioUnitTest, FactoryPresetsAreThePluginsPresetsByNumber) {
  auto jx10 = make(lv2test::kJX10);
  ASSERT_TRUE(jx10);
  const std::vector<FactoryPreset> presets = jx10->factoryPresets();
  ASSERT_GT(presets.size(), 10u);
  FactoryPreset present;
  ASSERT_EQ(jx10->presentPreset(&present), status::kNoErr);
  EXPECT_EQ(present.number, -1);
  ASSERT_EQ(jx10->setPresentPreset(presets[3]), status::kNoErr);
  ASSERT_EQ(jx10->presentPreset(&present), status::kNoErr);
  EXPECT_EQ(present.number, 3);
  EXPECT_EQ(present.name, presets[3].name);
  EXPECT_EQ(jx10->setPresentPreset({int(presets.size()), "beyond"}), status::kInvalidPropertyValue);
  EXPECT_EQ(jx10->setPresentPreset({-1, "none"}), status::kInvalidPropertyValue);
}

TEST_F(Lv2AudioUnitTest, PluginWithoutItsBinaryCannotBeMade) {
  auto component = registry_.findIdentity([&] {
    for (const auto& c : registry_.components())
      if (auto* lv2 = dynamic_cast<const Lv2Component*>(c.get()); lv2 && lv2->info().uri == lv2test::kMissingBinary)
        return c->identity();
    return std::string();
  }());
  ASSERT_TRUE(component);
  std::int32_t status = 0;
  std::string reason;
  EXPECT_EQ(component->instantiate(&status, &reason), nullptr);
  EXPECT_EQ(status, status::kFailedInitialization);
  EXPECT_NE(reason.find("missing.so"), std::string::npos) << reason;

  // Made anyway (the binary vanished after the check): initialising fails with the reason.
  Lv2AudioUnit unit(world_, dynamic_cast<const Lv2Component&>(*component).info());
  EXPECT_EQ(unit.initialize(), status::kFailedInitialization);
  EXPECT_NE(unit.failureReason().find("could not be instantiated"), std::string::npos);
  EXPECT_FALSE(unit.isInitialized());
}

TEST_F(Lv2AudioUnitTest, EffectsCanBeBypassedInstrumentsCannot) {
  auto delay = make(lv2test::kDelay);
  auto piano = make(lv2test::kPiano);
  ASSERT_TRUE(delay && piano);
  EXPECT_EQ(delay->setBypass(true), status::kNoErr);
  EXPECT_TRUE(delay->isBypassed());
  EXPECT_NE(piano->setBypass(true), status::kNoErr);
  EXPECT_FALSE(piano->isBypassed());
}

TEST_F(Lv2AudioUnitTest, EveryEventOfAFullPeriodReachesThePlugin) {
  auto probe = make(lv2test::kTimeProbe);
  ASSERT_TRUE(probe);
  for (std::uint32_t i = 0; i < AudioUnit::kMaxEventsPerPeriod; ++i)
    ASSERT_TRUE(probe->sendMidiEvent({0, std::uint8_t(i % 2 ? 0x80 : 0x90), std::uint8_t(i % 128), 100}));
  render(*probe, 1);
  EXPECT_EQ(probed(*probe, lv2test::probe::kMidiEvents), float(AudioUnit::kMaxEventsPerPeriod));
}

namespace {

// A host whose musical time the test sets between periods.
struct FakeHost {
  double beat = 0, tempo = 120;
  float beatsPerBar = 4;
  bool playing = true;
  HostCallbacks callbacks() { return {this, &beatAndTempo, &timeLocation, &transport}; }
  static bool beatAndTempo(void* user, double* beat, double* tempo) {
    *beat = static_cast<FakeHost*>(user)->beat;
    *tempo = static_cast<FakeHost*>(user)->tempo;
    return true;
  }
  static bool timeLocation(void* user, std::uint32_t*, float* numerator, std::uint32_t* denominator, double*) {
    *numerator = static_cast<FakeHost*>(user)->beatsPerBar;
    *denominator = 4;
    return true;
  }
  static bool transport(void* user, bool* playing, bool*, double* frame, bool*, double*, double*) {
    *playing = static_cast<FakeHost*>(user)->playing;
    *frame = static_cast<FakeHost*>(user)->beat * 24000;  // 120 bpm at 48 kHz
    return true;
  }
};

}  // namespace

// The plug-in follows the tempo by itself from what it was told: it hears of
// the position again only when that is news.
TEST_F(Lv2AudioUnitTest, ThePluginIsToldTheTimePositionWhenItIsNews) {
  auto probe = make(lv2test::kTimeProbe);
  ASSERT_TRUE(probe);
  render(*probe, 1);
  EXPECT_EQ(probed(*probe, lv2test::probe::kPositions), 0) << "a host without musical time tells nothing";
  EXPECT_EQ(probed(*probe, lv2test::probe::kBpm), -1);

  FakeHost host;
  probe->setHostCallbacks(host.callbacks());
  constexpr double kBeatsPerPeriod = 128.0 / 24000;  // at 120 bpm
  struct Step {
    const char* what;
    double beat, tempo;
    float beatsPerBar;
    bool playing;
    float told, bpm, bar, barBeat, speed;
  };
  const Step steps[] = {
      {"the first period", 5.5, 120, 4, true, 1, 120, 1, 1.5f, 1},
      {"the next period where its count has it", 5.5 + kBeatsPerPeriod, 120, 4, true, 1, 120, 1, 1.5f, 1},
      {"a new tempo", 5.5 + 2 * kBeatsPerPeriod, 90, 4, true, 2, 90, 1, 1.5f + 2 * float(kBeatsPerPeriod), 1},
      {"a jump of the position", 0, 90, 4, true, 3, 90, 0, 0, 1},
      {"a new meter", 128.0 / 32000, 90, 3, true, 4, 90, 0, 128.0f / 32000, 1},
      {"stopped", 128.0 / 16000, 90, 3, false, 5, 90, 0, 128.0f / 16000, 0},
      {"still stopped", 128.0 / 16000, 90, 3, false, 5, 90, 0, 128.0f / 16000, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    host.beat = step.beat;
    host.tempo = step.tempo;
    host.beatsPerBar = step.beatsPerBar;
    host.playing = step.playing;
    render(*probe, 1);
    EXPECT_EQ(probed(*probe, lv2test::probe::kPositions), step.told);
    EXPECT_FLOAT_EQ(probed(*probe, lv2test::probe::kBpm), step.bpm);
    EXPECT_FLOAT_EQ(probed(*probe, lv2test::probe::kBar), step.bar);
    EXPECT_NEAR(probed(*probe, lv2test::probe::kBarBeat), step.barBeat, 1e-5);
    EXPECT_FLOAT_EQ(probed(*probe, lv2test::probe::kSpeed), step.speed);
  }

  // Periods it did not run (bypassed) leave it behind: it is told where the host is.
  host.playing = true;
  render(*probe, 1);
  EXPECT_EQ(probed(*probe, lv2test::probe::kPositions), 6);
  constexpr double kBeatsPerPeriodAt90 = 128.0 / 32000;
  ASSERT_EQ(probe->setBypass(true), status::kNoErr);
  render(*probe, 3);
  ASSERT_EQ(probe->setBypass(false), status::kNoErr);
  host.beat += 4 * kBeatsPerPeriodAt90;
  render(*probe, 1);
  EXPECT_EQ(probed(*probe, lv2test::probe::kPositions), 7);
  EXPECT_FLOAT_EQ(probed(*probe, lv2test::probe::kBeat), float(host.beat));
}
