#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <vector>

#include "engine/QMSAudioManager.h"
#include "engine/QMSSimpleAudioEngine.h"
#include "engine/TLMetronome.h"
#include "engine/TLMetronomeRender.h"
#include "engine/records/QMSAudioDeviceInfo.h"
#include "platform/audio/InProcessAudioServices.h"
#include "platform/base/HostClock.h"
#include "platform/base/MainQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "tests/support/TestFolders.h"
#include "tests/units/RenderThreadTrap.h"

namespace {

constexpr double kRate = 48000;
constexpr std::uint32_t kPeriod = 128;

// One sounding click as heard in a rendered signal.
struct Onset {
  std::size_t frame;
  double frequency;  // from the zero crossings after the noise burst
};

// Clicks are 80 ms long and beats at least 200 ms apart: a click starts where
// sound follows at least 10 ms of silence.
std::vector<Onset> onsets(const std::vector<float>& s) {
  std::vector<Onset> found;
  std::size_t silent = 480;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == 0) {
      ++silent;
      continue;
    }
    if (silent >= 480) {
      // Count sign changes over 50 ms, well after the 1.5 ms of noise.
      const std::size_t from = i + 200, to = std::min(s.size(), from + 2400);
      int crossings = 0;
      for (std::size_t j = from + 1; j < to; ++j) crossings += (s[j - 1] < 0) != (s[j] < 0);
      found.push_back({i, to > from ? crossings / 2.0 / ((to - from) / kRate) : 0});
    }
    silent = 0;
  }
  return found;
}

struct MetronomeFixture : ::testing::Test {
  base::UserDefaults defaults{testsupport::makeTempFolder("defaults") + "/defaults.plist"};
  TLMetronomeState state;
  double clock = 100;  // the tap clock, seconds
  TLMetronome metronome{state, defaults, [this] { return clock; }};
  std::uint64_t hostTime = 1'000'000'000;

  // Renders `frames` frames in periods, as the graph would, into one mono signal.
  std::vector<float> render(std::size_t frames, std::vector<float>* into = nullptr) {
    std::vector<float> local;
    std::vector<float>& out = into ? *into : local;
    float buffer[kPeriod];
    for (std::size_t done = 0; done < frames; done += kPeriod) {
      const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kPeriod, frames - done));
      std::fill(buffer, buffer + n, 0.0f);
      float* const buffers[1] = {buffer};
      tl_metronome_render(state, buffers, 1, n, hostTime, kRate);
      hostTime += static_cast<std::uint64_t>(n / kRate * 1e9);
      out.insert(out.end(), buffer, buffer + n);
    }
    return local;
  }
};

TEST_F(MetronomeFixture, ClicksFallOneBeatApartWithTheAccentsOfEachSignature) {
  struct Case {
    std::int64_t beatsPerBar;
    std::vector<double> frequencies;  // one bar and the next downbeat
  };
  const Case cases[] = {
      {3, {1760, 1100, 1100, 1760}},
      {4, {1760, 1100, 1100, 1100, 1760}},
      {6, {1760, 1100, 1100, 1320, 1100, 1100, 1760}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.beatsPerBar);
    metronome.setOn(false);
    metronome.setBeatsPerBar(c.beatsPerBar);
    metronome.setVolume(1);
    metronome.setOn(true);
    const auto clicks = onsets(render(c.frequencies.size() * 24000));
    ASSERT_EQ(clicks.size(), c.frequencies.size());
    for (std::size_t k = 0; k < clicks.size(); ++k) {
      EXPECT_EQ(clicks[k].frame, k * 24000) << "click " << k;
      EXPECT_NEAR(clicks[k].frequency, c.frequencies[k], 20) << "click " << k;
    }
  }
}

TEST_F(MetronomeFixture, LevelIsTheVolumeSquaredTimesTheAccent) {
  metronome.setVolume(0.5f);
  metronome.setBeatsPerBar(6);
  metronome.setOn(true);
  const float levels[] = {0.225f, 0.125f, 0.125f, 0.175f};
  for (float level : levels) {
    render(kPeriod);
    EXPECT_FLOAT_EQ(state.level, level);
    render(24000 - kPeriod);
  }
}

TEST_F(MetronomeFixture, ATempoChangeMidBeatKeepsThePositionWithinTheBeat) {
  metronome.setOn(true);
  std::vector<float> out;
  render(12032, &out);  // the downbeat and just past half a beat (94 periods)
  metronome.setBpm(60);
  render(48000, &out);
  const auto clicks = onsets(out);
  ASSERT_EQ(clicks.size(), 2u);
  // 11968 frames were left of 24000; at 60 bpm that is 23936 of 48000.
  EXPECT_EQ(clicks[1].frame, 12032u + 23936u);
}

TEST_F(MetronomeFixture, LoweringBeatsPerBarBelowTheNextBeatRestartsTheBar) {
  metronome.setBeatsPerBar(6);
  metronome.setOn(true);
  std::vector<float> out;
  render(5 * 24000 - 12000, &out);  // beats 0..4 sounded, beat 5 next
  metronome.setBeatsPerBar(3);
  render(24000, &out);
  const auto clicks = onsets(out);
  ASSERT_EQ(clicks.size(), 6u);
  EXPECT_NEAR(clicks[4].frequency, 1100, 20);
  EXPECT_NEAR(clicks[5].frequency, 1760, 20);  // the downbeat, not beat 5
  EXPECT_EQ(state.lastClickBeat.load(), 0);
}

TEST_F(MetronomeFixture, SwitchingOnStartsOnTheDownbeatAndSwitchingOffLetsTheClickEnd) {
  metronome.setOn(true);
  render(24000 + 1000);  // into the second click
  metronome.setOn(false);
  std::vector<float> tail = render(24000);
  std::size_t last = 0;
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (tail[i] != 0) last = i;
  // The second click started 1000 frames before; it sounds its 80 ms out.
  EXPECT_EQ(last, 3840u - 1000u - 1u);
  double seconds = 0;
  EXPECT_EQ(metronome.tl_beat_now(&seconds), -1);
  EXPECT_EQ(seconds, 1e9);
  // On again: the downbeat at once, in the very next buffer.
  metronome.setOn(true);
  const auto again = onsets(render(kPeriod * 2));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].frame, 0u);
  EXPECT_EQ(state.lastClickBeat.load(), 0);
}

TEST_F(MetronomeFixture, RenderAddsToEveryBufferGivenAndNothingWithoutBuffersOrRate) {
  metronome.setOn(true);
  float a[kPeriod] = {}, b[kPeriod];
  std::fill(b, b + kPeriod, 0.5f);
  EXPECT_EQ(tl_metronome_render(state, nullptr, 1, kPeriod, 0, kRate), 0.0f);
  float* const buffers[3] = {a, nullptr, b};
  EXPECT_EQ(tl_metronome_render(state, buffers, 3, kPeriod, 0, 0), 0.0f);
  EXPECT_EQ(tl_metronome_render(state, buffers, 3, kPeriod, 0, std::nan("")), 0.0f);
  const float peak = tl_metronome_render(state, buffers, 3, kPeriod, 0, kRate);
  EXPECT_GT(peak, 0.0f);
  float largest = 0;
  for (std::uint32_t i = 0; i < kPeriod; ++i) {
    EXPECT_NEAR(b[i] - 0.5f, a[i], 1e-6f);
    largest = std::max(largest, std::fabs(a[i]));
  }
  EXPECT_FLOAT_EQ(peak, largest);
  // Without a host time the click is stamped with the clock's now.
  EXPECT_NEAR(static_cast<double>(state.lastClickTime.load()), static_cast<double>(base::hostTimeNow()), 1e9);
}

TEST_F(MetronomeFixture, TheRenderNeitherAllocatesNorLocks) {
  if (!testsupport::RenderThreadTrap::available()) GTEST_SKIP() << "no counting in sanitizer builds";
  metronome.setBeatsPerBar(6);
  metronome.setOn(true);
  float buffer[kPeriod];
  float* const buffers[1] = {buffer};
  const auto allocations = testsupport::RenderThreadTrap::allocations();
  const auto locks = testsupport::RenderThreadTrap::locks();
  {
    testsupport::RenderThreadTrap trap;
    // Seven beats with a tempo change, a signature change and a click stamped
    // without a host time.
    for (int p = 0; p < 7 * 24000 / int(kPeriod); ++p) {
      if (p == 400) state.bpm = 90;
      if (p == 800) state.beatsPerBar = 3;
      tl_metronome_render(state, buffers, 1, kPeriod, p == 0 ? 0 : hostTime + p, kRate);
    }
  }
  EXPECT_EQ(testsupport::RenderThreadTrap::allocations(), allocations);
  EXPECT_EQ(testsupport::RenderThreadTrap::locks(), locks);
  EXPECT_GT(state.lastClickTime.load(), 0u);
}

TEST_F(MetronomeFixture, TapTempo) {
  struct Case {
    const char* what;
    std::vector<double> taps;
    double tempo;  // answer to the last tap
  };
  const Case cases[] = {
      {"a single tap", {0}, 0},
      {"half a second apart", {0, 0.5}, 120},
      {"a pause over 2 s starts a new series", {0, 0.5, 2.6}, 0},
      {"a pause of 2 s does not", {0, 2.0}, 30},
      {"only the last four count", {0, 1.0, 1.5, 2.0, 2.5}, 120},
      {"rounded to whole beats", {0, 0.7}, 86},
      {"clamped above", {0, 0.1}, 300},
      {"two taps at one time", {0, 0}, 0},
  };
  for (const auto& c : cases) {
    TLMetronome fresh(state, defaults, [this] { return clock; });
    double answer = -1;
    for (double t : c.taps) {
      clock = 50 + t;
      answer = fresh.tl_tap();
    }
    EXPECT_EQ(answer, c.tempo) << c.what;
  }
}

TEST_F(MetronomeFixture, SettersClampIgnoreAndTellOnlyOfRealChanges) {
  int posts = 0;
  auto& center = base::NotificationCenter::defaultCenter();
  const auto token = center.addObserver(TLMetronome::kDidChangeNotification, nullptr, [&](const base::Notification& n) {
    EXPECT_EQ(std::any_cast<TLMetronome*>(n.object), &metronome);
    ++posts;
  });
  struct Bpm {
    double set, stored;
  };
  const Bpm tempos[] = {{500, 300}, {10, 20}, {0, 20}, {-5, 20}, {std::nan(""), 20}, {90.5, 90.5}};
  for (const auto& t : tempos) {
    metronome.setBpm(t.set);
    EXPECT_EQ(metronome.bpm(), t.stored) << t.set;
  }
  EXPECT_EQ(posts, 3);  // 300, 20, 90.5
  metronome.setBeatsPerBar(5);
  metronome.setBeatsPerBar(4);  // unchanged
  EXPECT_EQ(metronome.beatsPerBar(), 4);
  EXPECT_EQ(posts, 3);
  metronome.setBeatsPerBar(6);
  EXPECT_EQ(metronome.tl_signature(), "6/8");
  EXPECT_EQ(posts, 4);
  const std::pair<float, float> volumes[] = {
      {1.7f, 1}, {-1, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}, {0.25f, 0.25f}};
  for (auto [set, stored] : volumes) {
    metronome.setVolume(set);
    EXPECT_EQ(metronome.volume(), stored) << set;
  }
  metronome.setOn(true);
  metronome.setOn(true);
  EXPECT_EQ(posts, 5);  // the volume never tells
  center.removeObserver(token);
  EXPECT_EQ(TLMetronome::tl_signatures(), (std::vector<std::int64_t>{3, 4, 6}));
  EXPECT_EQ(TLMetronome::tl_signatureName(3), "3/4");
  EXPECT_EQ(TLMetronome::tl_signatureName(4), "4/4");

  // The next launch finds beats per bar and volume, and nothing else.
  TLMetronomeState next;
  TLMetronome reloaded(next, defaults);
  EXPECT_EQ(reloaded.beatsPerBar(), 6);
  EXPECT_EQ(reloaded.volume(), 0.25f);
  EXPECT_FALSE(reloaded.on());
  EXPECT_EQ(reloaded.bpm(), 120);
}

TEST_F(MetronomeFixture, StoredDefaultsOutsideTheirRangesGiveTheDefaults) {
  struct Case {
    base::Value beats, volume;
    std::int64_t beatsRead;
    float volumeRead;
  };
  const Case cases[] = {
      {5, 3.0, 4, 1.0f},
      {"6", "0.2", 4, 0.7f},
      {3.0, -2, 4, 0.0f},  // a real is no integer
      {base::Value(), std::nan(""), 4, 0.7f},
      {3, 0.4, 3, 0.4f},
  };
  for (const auto& c : cases) {
    defaults.set(TLMetronome::kBeatsPerBarKey, c.beats);
    defaults.set(TLMetronome::kVolumeKey, c.volume);
    TLMetronomeState fresh;
    TLMetronome made(fresh, defaults);
    EXPECT_EQ(made.beatsPerBar(), c.beatsRead);
    EXPECT_FLOAT_EQ(made.volume(), c.volumeRead);
  }
}

TEST_F(MetronomeFixture, BeatNowFollowsTheLastClickAndItsPlayOutTime) {
  double seconds = 0;
  EXPECT_EQ(metronome.tl_beat_now(&seconds), -1);
  EXPECT_EQ(seconds, 1e9);
  metronome.setOn(true);
  EXPECT_EQ(metronome.tl_beat_now(&seconds), -1);  // on, but nothing rendered yet
  // The first click plays out a little before now.
  hostTime = base::hostTimeNow() - 5'000'000;
  render(kPeriod);
  EXPECT_EQ(metronome.tl_beat_now(&seconds), 0);
  EXPECT_GE(seconds, 0.005);
  EXPECT_LT(seconds, 1.0);
  // The render works ahead: while the second click is still to be heard, the
  // first is the one sounding. At 30 bpm a beat is 2 s (four times what was
  // left of the beat at 120 remains); the click is 1.5 s ahead.
  metronome.setBpm(30);
  const std::uint32_t toSecond = (24000 - kPeriod) * 4;
  hostTime = base::hostTimeNow() + 1'500'000'000 - static_cast<std::uint64_t>(toSecond / kRate * 1e9);
  render(toSecond + kPeriod);
  EXPECT_EQ(state.lastClickBeat.load(), 1);
  EXPECT_EQ(metronome.tl_beat_now(&seconds), 0);
  EXPECT_GE(seconds, 0.5);  // 2 s of a beat less what is still ahead
  EXPECT_LT(seconds, 1.5);
}

// The coordinator's tempo operation is the path a tempo change takes to the metronome.
TEST(MetronomeCoordinatorTest, TheCoordinatorsTempoReachesTheSharedMetronome) {
  auto manager = std::make_shared<QMSAudioManager>(std::make_shared<audio::InProcessAudioServices>());
  manager->qms_manager_set_tempo_bpm(90);
  EXPECT_EQ(TLMetronome::shared().bpm(), 90);
  manager->qms_manager_set_tempo_bpm(1000);
  EXPECT_EQ(TLMetronome::shared().bpm(), 300);
}

// The shared metronome through an engine's graph and the device's test output.
TEST(MetronomeGraphTest, TheGraphsOutputHoldsTheClicksAtTheirFrames) {
  auto services = std::make_shared<audio::InProcessAudioServices>();
  services->addDevice({.uid = "test:out", .name = "Test Out", .modelUid = "", .outputChannels = 2});
  services->setDefaultOutput("test:out");
  TLMetronome& metronome = TLMetronome::shared();
  metronome.setBpm(120);
  metronome.setBeatsPerBar(4);
  metronome.setVolume(1);
  auto engine = std::make_shared<QMSSimpleAudioEngine>(services);
  QMSSimpleAudioEngineInfo info;
  info.qms_sample_rate = kRate;
  info.qms_buffer_frame_size = kPeriod;
  info.qms_instrument_node = std::make_shared<QMSAudioNodeInfo>();
  std::promise<bool> built;
  engine->qms_audio_engine_initialize_block(info, [&](bool ok, std::int32_t) { built.set_value(ok); });
  auto future = built.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_TRUE(future.get());
  ASSERT_TRUE(engine->qms_start_graph());
  auto* out = services->outputs().back();
  const std::uint64_t t0 = 5'000'000'000;
  auto periodTime = [&](std::size_t p) { return t0 + static_cast<std::uint64_t>(p * kPeriod / kRate * 1e9); };
  out->renderPeriod(periodTime(0));  // silence while off
  metronome.setOn(true);
  std::vector<float> left, right;
  const std::size_t periods = (4 * 24000 + 3840) / kPeriod;  // four beats and the next click
  std::vector<std::uint64_t> clickTimes;
  for (std::size_t p = 1; p <= periods; ++p) {
    const auto frames = out->renderPeriod(periodTime(p));
    ASSERT_EQ(frames.size(), 2 * kPeriod);
    for (std::size_t i = 0; i < frames.size(); i += 2) left.push_back(frames[i]), right.push_back(frames[i + 1]);
    const auto stamp = tl_state.lastClickTime.load();
    if (clickTimes.empty() || clickTimes.back() != stamp) clickTimes.push_back(stamp);
  }
  metronome.setOn(false);
  engine->qms_clean_graph();
  EXPECT_EQ(left, right);
  const auto clicks = onsets(left);
  ASSERT_EQ(clicks.size(), 5u);
  const double expected[] = {1760, 1100, 1100, 1100, 1760};
  for (std::size_t k = 0; k < clicks.size(); ++k) {
    EXPECT_EQ(clicks[k].frame, k * 24000);
    EXPECT_NEAR(clicks[k].frequency, expected[k], 20);
  }
  // Each click is stamped with the play-out time of its first frame.
  ASSERT_EQ(clickTimes.size(), 5u);
  for (std::size_t k = 0; k < clickTimes.size(); ++k)
    EXPECT_NEAR(static_cast<double>(clickTimes[k]), static_cast<double>(periodTime(1)) + k * 0.5e9, 1000.0);
}

}  // namespace
