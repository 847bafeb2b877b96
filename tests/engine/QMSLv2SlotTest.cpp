/*
 * Builds whole audio graphs with LV2 plug-ins in their slots and renders them period by period
 * through an in-process output device. A test looks a component up in the shared catalogue, wraps
 * it in a slot, and calls build, which makes, initialises and starts a fresh engine; render or a
 * separate device thread then pulls the audio. Nothing sounds or advances unless a period is
 * rendered, so the tests count periods to predict beat positions, and need a running device thread
 * when a change waits for the render to pick it up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

#include "engine/core/QMSProjectInfo.h"
#include "engine/QMSAudioManagerCatalogue.h"
#include "engine/QMSSimpleAudioEngine.h"
#include "platform/audio/InProcessAudioServices.h"
#include "platform/base/HostClock.h"
#include "platform/base/Plist.h"
#include "platform/units/GeneralMidiUnit.h"
#include "platform/units/lv2/Lv2AudioUnit.h"
#include "platform/units/lv2/Lv2World.h"
#include "tests/lv2/Lv2TestSupport.h"
#include "tests/support/TestFolders.h"

namespace {

constexpr std::uint64_t kPeriodNs = 2'666'666;  // 128 frames at 48 kHz
constexpr char kPiano[] = "aumu-No25-kMhc";

// mda's plug-ins and a plug-in without its binary, in the run's registry.
QMSAudioManagerCatalogue& catalogue() {
  // A plain pointer that is not deleted, so the plug-in world outlives the catalogue and the
  // components made from it, whatever the order in which statics are destroyed at exit.
  static auto* world = new units::lv2::Lv2World(lv2test::mdaPath(lv2test::writeMissingBinaryBundle() + ":" +
                                                                 lv2test::writeUnstartableBundles() + ":" +
                                                                 lv2test::probePath()));
  static auto made = std::make_shared<QMSAudioManagerCatalogue>(
      units::ComponentRegistry::shared(),
      [] { units::lv2::registerLv2Components(*world, units::ComponentRegistry::shared()); }, nullptr);
  // The comma expression throws the look-up's result away and yields true. As the initialiser of a
  // static it runs once, so later calls return the catalogue without loading again.
  static bool loaded = (made->qms_audio_component_for_guid(""), true);  // loads the plug-ins
  (void)loaded;
  return *made;
}

// Components of other kinds give a null cast and are passed over. A URI that is not in the
// catalogue gives an empty identity.
std::string identityOf(const char* uri) {
  for (const auto& c : catalogue().qms_audio_all_components())
    if (auto* lv2 = dynamic_cast<const units::lv2::Lv2Component*>(c->unitComponent().get()); lv2 && lv2->info().uri == uri)
      return c->unitComponent()->identity();
  return {};
}

// An unknown identity leaves the slot without a node, which is why tests that depend on the
// plug-in assert on qms_audio_node before they build.
std::shared_ptr<QMSAudioNodeInfo> slotFor(const std::string& guid) {
  auto slot = std::make_shared<QMSAudioNodeInfo>();
  if (auto component = catalogue().qms_audio_component_for_guid(guid))
    slot->setQms_audio_node(std::make_shared<QMSAudioNode>(component));
  return slot;
}

struct Lv2SlotTest : ::testing::Test {
  std::shared_ptr<audio::InProcessAudioServices> services = std::make_shared<audio::InProcessAudioServices>();
  std::shared_ptr<QMSSimpleAudioEngine> engine;

  void SetUp() override {
    services->addDevice({.uid = "test:out", .name = "Test Out", .modelUid = "", .outputChannels = 2});
    services->setDefaultOutput("test:out");
  }
  void TearDown() override {
    if (engine) engine->qms_clean_graph();
  }
  // Replaces any earlier engine, whose graph is cleaned first, and returns true only if the new
  // one initialised within 20 seconds and its graph started. Units taken from the earlier engine
  // do not belong to the new graph, so a test must ask for them again after each build.
  bool build(std::shared_ptr<QMSAudioNodeInfo> instrument, QMSProjectInfo::Slots effects) {
    if (engine) engine->qms_clean_graph();
    engine = std::make_shared<QMSSimpleAudioEngine>(services);
    QMSSimpleAudioEngineInfo info;
    info.qms_sample_rate = 48000;
    info.qms_buffer_frame_size = 128;
    info.qms_instrument_node = std::move(instrument);
    info.qms_effects_nodes = std::move(effects);
    std::promise<bool> answer;
    engine->qms_audio_engine_initialize_block(info, [&](bool ok, std::int32_t) { answer.set_value(ok); });
    // The future may be taken after the call, because a promise keeps a value that was set before
    // anyone asked for it.
    auto future = answer.get_future();
    // The order of the conditions matters: get would block if the wait had timed out, and the
    // graph is started only after a successful initialisation.
    return future.wait_for(std::chrono::seconds(20)) == std::future_status::ready && future.get() &&
           engine->qms_start_graph();
  }
  // The left channel of `periods` periods, driven as the device's thread would.
  std::vector<float> render(int periods) {
    std::vector<float> left;
    auto* out = services->outputs().back();
    // Each period's time is worked out from this one start, not from the previous period, so
    // oversleeping in one period does not push the later ones back.
    const std::uint64_t t0 = base::hostTimeNow();
    for (int p = 0; p < periods; ++p) {
      while (base::hostTimeNow() < t0 + p * kPeriodNs) std::this_thread::sleep_for(std::chrono::microseconds(100));
      auto frames = out->renderPeriod(t0 + p * kPeriodNs);
      // The frames are interleaved stereo, so the even indexes are the left channel: 128 frames
      // arrive as 256 values and add 128 samples.
      for (std::size_t i = 0; i < frames.size(); i += 2) left.push_back(frames[i]);
    }
    return left;
  }
  std::shared_ptr<units::AudioUnit> instrumentUnit() { return engine->qms_unit(engine->qms_instrument()); }
};

}  // namespace

TEST_F(Lv2SlotTest, PluginInstrumentAndEffectPlayThroughTheGraphAndBypassIsTheSlots) {
  const std::string delay = identityOf(lv2test::kDelay);
  auto effect = slotFor(delay);
  ASSERT_TRUE(effect->qms_audio_node());
  ASSERT_TRUE(build(slotFor(kPiano), {effect, std::make_shared<QMSAudioNodeInfo>()}));
  ASSERT_TRUE(instrumentUnit());
  // Four periods before a note is sent show that the chain is silent by itself, so the level
  // measured later comes from the note.
  EXPECT_LT(lv2test::rms(render(4).data(), 4 * 128), 1e-6);
  ASSERT_TRUE(instrumentUnit()->sendMidiEvent({base::hostTimeNow(), 0x90, 60, 110}));
  // Forty periods are 5120 samples, a little over a tenth of a second, which gives the piano time
  // to get past its attack.
  const auto sound = render(40);
  EXPECT_GT(lv2test::rms(sound.data(), sound.size()), 0.005);

  ASSERT_TRUE(engine->qms_unit(effect->qms_audio_node()));
  EXPECT_FALSE(effect->qms_is_bypass());
  // The flag is set on the slot and read back from the unit in the running graph, which shows that
  // the slot passes it on and does not just remember it.
  effect->qms_set_bypass(true);
  EXPECT_TRUE(effect->qms_is_bypass());
  EXPECT_TRUE(engine->qms_unit(effect->qms_audio_node())->isBypassed());
  effect->qms_set_bypass(false);
  EXPECT_FALSE(engine->qms_unit(effect->qms_audio_node())->isBypassed());
}

TEST_F(Lv2SlotTest, PresetCapturedIntoTheSlotComesBackThroughASavedProject) {
  auto instrument = slotFor(identityOf(lv2test::kJX10));
  ASSERT_TRUE(build(instrument, {}));
  auto unit = instrumentUnit();
  ASSERT_TRUE(unit);
  // Apply one of the plug-in's presets, then change one value on top of it.
  const auto presets = unit->factoryPresets();
  ASSERT_GT(presets.size(), 5u);
  ASSERT_EQ(unit->setPresentPreset(presets[5]), units::status::kNoErr);
  std::vector<units::ParameterInfo> parameters;
  unit->parameterList(units::Scope::Global, &parameters);
  ASSERT_GT(parameters.size(), 3u);
  const std::uint32_t tweaked = parameters[2].id;
  // The value on top of the preset tells two kinds of restore apart: one that brings back just the
  // preset's number would lose 0.1234.
  ASSERT_EQ(unit->setParameter(tweaked, units::Scope::Global, 0, 0.1234f), units::status::kNoErr);
  std::vector<float> expected;
  // The expected values are read back from the unit instead of taken from the preset, so any
  // rounding the unit does is already in them.
  for (const auto& p : parameters) {
    float v = 0;
    unit->parameter(p.id, units::Scope::Global, 0, &v);
    expected.push_back(v);
  }
  // The slot has to take the unit's state while the graph still holds the unit, and before the
  // project is written, since the file is made from what the slot holds.
  instrument->qms_audio_save_presets();
  ASSERT_TRUE(instrument->qms_preset_data());

  QMSProjectInfo project;
  project.setQms_instrument(instrument);
  const std::string path = testsupport::makeTempFolder("project") + "/ProjectInfo.plist";
  ASSERT_TRUE(project.wl_writePlistPath(path));
  engine->qms_clean_graph();

  auto read = base::readPlistFile(path);
  ASSERT_TRUE(read);
  QMSProjectInfo loaded;
  ASSERT_TRUE(loaded.wl_fromPlist(*read));
  auto node = loaded.qms_instrument()->qms_audio_node();
  ASSERT_TRUE(node);
  EXPECT_EQ(node->qms_guid_comp_desc(), identityOf(lv2test::kJX10));
  // The identity text is what leads from the saved node back to a component; the component has to
  // be set before build can make a unit for the slot.
  node->qms_set_audio_component(catalogue().qms_audio_component_for_guid(node->qms_guid_comp_desc()));
  ASSERT_TRUE(build(loaded.qms_instrument(), {}));
  auto restored = instrumentUnit();
  ASSERT_TRUE(restored);
  // The old unit is still held by this test, so its address cannot be reused and a different
  // pointer proves a new unit. Without that, matching values could simply be the old unit's own.
  ASSERT_NE(restored, unit);
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    float v = 0;
    restored->parameter(parameters[i].id, units::Scope::Global, 0, &v);
    EXPECT_FLOAT_EQ(v, expected[i]) << parameters[i].name;
  }
}

TEST_F(Lv2SlotTest, PresetOfAnotherPluginIsRefusedAndTheUnitKeepsItsState) {
  auto jx10 = slotFor(identityOf(lv2test::kJX10));
  ASSERT_TRUE(build(jx10, {}));
  jx10->qms_audio_save_presets();
  ASSERT_TRUE(jx10->qms_audio_preset());
  // The JX10's state carried into a Piano slot (a stale preset) changes nothing.
  auto piano = slotFor(kPiano);
  ASSERT_TRUE(build(piano, {}));
  std::vector<std::uint8_t> before, after;
  instrumentUnit()->classInfo(&before);
  // A status other than 0 means refused. The unit's state is taken as bytes on both sides of the
  // call, so even a partly applied preset would show.
  EXPECT_NE(piano->qms_audio_node()->qms_set_preset(jx10->qms_audio_preset()), 0);
  instrumentUnit()->classInfo(&after);
  EXPECT_EQ(before, after);
}

// Without its binary, or with a binary that cannot make its instance: no node,
// and the graph plays on and takes the next change.
TEST_F(Lv2SlotTest, PluginThatCannotBeMadeFailsItsNodeAndTheGraphPlaysOn) {
  ASSERT_TRUE(build(slotFor(kPiano), {}));
  for (const char* uri : {lv2test::kMissingBinary, lv2test::kCannotStart}) {
    SCOPED_TRACE(uri);
    auto broken = catalogue().qms_audio_component_for_guid(identityOf(uri));
    ASSERT_TRUE(broken);
    std::promise<std::shared_ptr<QMSAudioNode>> made;
    engine->qms_create_node_block(broken, [&](auto node) { made.set_value(node); });
    auto future = made.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Failure still answers the block, with a null node; a caller that waits on it is not left
    // hanging.
    EXPECT_EQ(future.get(), nullptr);
  }
  ASSERT_TRUE(instrumentUnit()->sendMidiEvent({base::hostTimeNow(), 0x90, 64, 100}));
  const auto sound = render(30);
  EXPECT_GT(lv2test::rms(sound.data(), sound.size()), 0.005);
}

// The plug-ins' time input follows the project tempo: the position counts
// from the graph's start at the tempo in force, and a tempo change reaches the
// plug-in at the next period.
TEST_F(Lv2SlotTest, ATempoChangeReachesAPluginsTimeInputAtTheNextPeriod) {
  using namespace lv2test::probe;
  auto probe = slotFor(identityOf(lv2test::kTimeProbe));
  ASSERT_TRUE(probe->qms_audio_node());
  ASSERT_TRUE(build(slotFor(kPiano), {probe}));
  auto* unit = dynamic_cast<units::lv2::Lv2AudioUnit*>(engine->qms_unit(probe->qms_audio_node()).get());
  ASSERT_TRUE(unit && unit->lv2Unit());
  const auto told = [&](Port port) { return unit->lv2Unit()->outputValue(port); };
  // Beats covered by one period of 128 frames. At 120 bpm this is 128 * 120 / 2,880,000 = 0.00533,
  // at 90 it is 0.004 and at 150 it is 0.00667.
  const auto beatsPerPeriod = [](double bpm) { return 128 * bpm / (60 * 48000.0); };

  render(1);
  EXPECT_EQ(told(kPositions), 1);
  EXPECT_EQ(told(kBpm), 120);
  EXPECT_EQ(told(kBeat), 0);
  EXPECT_EQ(told(kSpeed), 1);
  render(9);
  EXPECT_EQ(told(kPositions), 1) << "a steady tempo is nothing new";

  engine->qms_set_tempo_bpm_value(90);
  // The tempo was set between two periods, so this one, the eleventh, starts with the news. Its
  // position is what the ten periods before it covered: 0.0533 beats and 1280 frames.
  render(1);
  EXPECT_EQ(told(kPositions), 2);
  EXPECT_EQ(told(kBpm), 90);
  EXPECT_NEAR(told(kBeat), 10 * beatsPerPeriod(120), 1e-6);
  EXPECT_EQ(told(kFrame), 10 * 128);
  render(4);
  engine->qms_set_tempo_bpm_value(150);
  render(1);
  EXPECT_EQ(told(kPositions), 3);
  EXPECT_EQ(told(kBpm), 150);
  // Each stretch counts at the tempo it was played at: ten periods at 120 and five at 90 make
  // 0.0533 + 0.02 = 0.0733. Multiplying all the elapsed frames by the new tempo would give a wrong
  // beat.
  EXPECT_NEAR(told(kBeat), 10 * beatsPerPeriod(120) + 5 * beatsPerPeriod(90), 1e-6);

  // What every unit may ask of the host, for the period about to render.
  const units::HostCallbacks host = unit->hostCallbacks();
  double beat = -1, tempo = -1;
  ASSERT_TRUE(host.beatAndTempo && host.beatAndTempo(host.userData, &beat, &tempo));
  // The sixteenth period has been rendered at 150 by now, so the host's answer is one period
  // further on than the plug-in's last position: 0.0733 + 0.0067 = 0.08.
  const double expectedBeat = 10 * beatsPerPeriod(120) + 5 * beatsPerPeriod(90) + beatsPerPeriod(150);
  EXPECT_NEAR(beat, expectedBeat, 1e-9);
  EXPECT_EQ(tempo, 150);
  std::uint32_t toNextBeat = 0, denominator = 0;
  float numerator = 0;
  double downBeat = -1;
  ASSERT_TRUE(host.musicalTimeLocation &&
              host.musicalTimeLocation(host.userData, &toNextBeat, &numerator, &denominator, &downBeat));
  // The distance is in frames at the present tempo: a beat at 150 bpm lasts 19,200 frames, and the
  // 0.92 of it still to go is 17,664. One frame of tolerance allows for rounding to a whole
  // number.
  EXPECT_NEAR(toNextBeat, (1 - expectedBeat) * 60 * 48000 / 150, 1);
  EXPECT_EQ(numerator, 4);
  EXPECT_EQ(denominator, 4u);
  EXPECT_EQ(downBeat, 0);
  bool playing = false, changed = true, cycling = true;
  double frame = -1, cycleStart = -1, cycleEnd = -1;
  ASSERT_TRUE(host.transportState &&
              host.transportState(host.userData, &playing, &changed, &frame, &cycling, &cycleStart, &cycleEnd));
  EXPECT_TRUE(playing);
  EXPECT_FALSE(changed);
  // 1 + 9 + 1 + 4 + 1 periods have been rendered, so the position is 2048 frames. A render call
  // added above shifts this and the beats.
  EXPECT_EQ(frame, 16 * 128);
  EXPECT_FALSE(cycling);
  EXPECT_EQ(cycleStart, 0);
  EXPECT_EQ(cycleEnd, 0);

  // A plug-in swapped in while the graph plays is told where the transport is.
  std::promise<std::shared_ptr<QMSAudioNode>> made;
  engine->qms_create_node_block(catalogue().qms_audio_component_for_guid(identityOf(lv2test::kTimeProbe)),
                                [&](auto node) { made.set_value(node); });
  auto swapped = std::make_shared<QMSAudioNodeInfo>();
  swapped->setQms_audio_node(made.get_future().get());
  ASSERT_TRUE(swapped->qms_audio_node());
  {
    // The swap waits for the render to take the new chain.
    std::atomic<bool> stop{false};
    // Without this thread qms_update_effects would wait for a period that nobody renders. It is
    // joined before render is called again, so two threads do not pull the output at once.
    std::thread device([&] {
      while (!stop) {
        services->outputs().back()->renderPeriod(base::hostTimeNow());
        std::this_thread::sleep_for(std::chrono::nanoseconds(kPeriodNs));
      }
    });
    EXPECT_TRUE(engine->qms_update_effects({swapped}));
    stop = true;
    device.join();
  }
  auto* late = dynamic_cast<units::lv2::Lv2AudioUnit*>(engine->qms_unit(swapped->qms_audio_node()).get());
  ASSERT_TRUE(late && late->lv2Unit());
  render(1);
  // The new plug-in gets one position of its own although the tempo has not changed since it was
  // made; a plug-in told only of changes would not know the tempo.
  EXPECT_EQ(late->lv2Unit()->outputValue(kPositions), 1);
  EXPECT_EQ(late->lv2Unit()->outputValue(kBpm), 150);
  // A lower bound, because the number of periods the device thread rendered during the swap is not
  // known.
  EXPECT_GE(late->lv2Unit()->outputValue(kBeat), expectedBeat - 1e-6);
}

// Swaps of plug-in effects, and of one General MIDI instrument for another,
// while the device thread renders: a held note never drops out while the
// effects change, no sample is garbage from a freed buffer, and the new
// instrument plays.
TEST_F(Lv2SlotTest, EffectAndInstrumentSwapsWhileANoteIsHeldNeverDropOutOrClick) {
  if (units::GeneralMidiUnit::soundFontPath().empty()) GTEST_SKIP() << "no General MIDI sound font";
  const auto gm = catalogue().qms_audio_component_for_guid("aumu-dls -appl");
  const auto delay = catalogue().qms_audio_component_for_guid(identityOf(lv2test::kDelay));
  const auto overdrive = catalogue().qms_audio_component_for_guid(identityOf("http://drobilla.net/plugins/mda/Overdrive"));
  ASSERT_TRUE(gm && delay && overdrive);
  // Unlike slotFor, this wraps a node that exists already, so one made by the running engine can
  // be put into a slot.
  const auto slotOf = [](std::shared_ptr<QMSAudioNode> node) {
    auto slot = std::make_shared<QMSAudioNodeInfo>();
    slot->setQms_audio_node(std::move(node));
    return slot;
  };
  const auto makeNode = [&](const std::shared_ptr<const QMSAudioComponent>& component) {
    std::promise<std::shared_ptr<QMSAudioNode>> made;
    engine->qms_create_node_block(component, [&](auto node) { made.set_value(node); });
    auto node = made.get_future().get();
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to return
    // the node.
    EXPECT_TRUE(node);
    return node;
  };
  // An organ holds its level for as long as the key is down.
  ASSERT_TRUE(build(slotOf(std::make_shared<QMSAudioNode>(gm)), {}));
  // The program change goes first, so the note that follows starts with the organ sound.
  ASSERT_TRUE(instrumentUnit()->sendMidiEvent({base::hostTimeNow(), 0xC0, 16, 0}));
  ASSERT_TRUE(instrumentUnit()->sendMidiEvent({base::hostTimeNow(), 0x90, 60, 120}));

  std::atomic<bool> stop{false}, swappingEffects{false};
  std::atomic<int> periods{0}, longestSilence{0}, silent{0};
  // These two are plain variables: the device thread alone writes them, and the test reads them
  // after the join. What both threads use while it runs is atomic.
  float loudest = 0;
  bool finite = true;
  std::thread device([&] {
    auto* out = services->outputs().back();
    while (!stop) {
      const auto frames = out->renderPeriod(base::hostTimeNow());
      float peak = 0;
      for (float s : frames) {
        finite = finite && std::isfinite(s);
        peak = std::max(peak, std::fabs(s));
      }
      loudest = std::max(loudest, peak);
      // Counts silent periods in a row and falls back to 0 at the first audible one. The longest
      // run is kept only while effects are being swapped, so the start of the note and the
      // instrument change do not count.
      silent = peak < 1e-4f ? silent + 1 : 0;
      if (swappingEffects) longestSilence = std::max(longestSilence.load(), silent.load());
      ++periods;
      std::this_thread::sleep_for(std::chrono::nanoseconds(kPeriodNs));
    }
  });
  const auto waitPeriods = [&](int n) {
    const int until = periods + n;
    while (periods < until) std::this_thread::yield();
  };
  // Lets the note become audible first; otherwise the silence before its attack would be taken for
  // a dropout.
  waitPeriods(20);
  swappingEffects = true;
  // Each pass goes from two effects to one that stays in the chain and then to an empty slot, so
  // adding, removing and keeping a unit are all covered. Fresh nodes are made each time, and six
  // passes give 18 swaps.
  for (int i = 0; i < 6; ++i) {
    auto a = slotOf(makeNode(delay)), b = slotOf(makeNode(overdrive));
    ASSERT_TRUE(engine->qms_update_effects({a, b}));
    waitPeriods(2);
    ASSERT_TRUE(engine->qms_update_effects({b}));
    waitPeriods(2);
    ASSERT_TRUE(engine->qms_update_effects({std::make_shared<QMSAudioNodeInfo>()}));
    waitPeriods(2);
  }
  swappingEffects = false;
  EXPECT_EQ(longestSilence, 0) << "the held note dropped out while effects changed";

  // General MIDI for General MIDI: the new one sounds once played.
  const auto old = instrumentUnit();
  // The new instrument has not been sent the held note, so silence is to be expected here, and it
  // needs a note-on of its own.
  ASSERT_TRUE(engine->qms_update_instrument(slotOf(makeNode(gm))));
  ASSERT_NE(instrumentUnit(), old);
  ASSERT_TRUE(instrumentUnit()->sendMidiEvent({base::hostTimeNow(), 0x90, 67, 120}));
  waitPeriods(30);
  // Looks at the latest period only: thirty periods after the note-on, about 80 ms, the sound must
  // be there.
  EXPECT_EQ(silent, 0) << "the new instrument plays";
  stop = true;
  device.join();
  EXPECT_TRUE(finite);
  // A bound somewhat above full scale: loud playing passes, while samples read from a reused
  // buffer would likely be far outside it.
  EXPECT_LE(loudest, 1.5f);
}
