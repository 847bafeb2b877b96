/*
 * Checks how the output unit pulls sound from a render source or a graph and delivers it to a
 * device: channel placement, slicing of long periods, render times, a lost device and bad samples.
 * The fixture's tests use an in-process device whose periods the test renders itself, so times and
 * buffers can be compared exactly. The ALSA tests play in real time into a WAV file, wait for
 * enough periods, stop the output and then read the file back. In both, device, formats and buffer
 * size are set first, then the unit is initialized and only then started.
 */
#include "platform/units/DeviceOutputUnit.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "platform/audio/AlsaAudioServices.h"
#include "platform/audio/InProcessAudioServices.h"
#include "platform/base/HostClock.h"
#include "platform/units/GeneralMidiUnit.h"
#include "platform/units/Graph.h"
#include "tests/support/AlsaFileSink.h"

namespace units {
namespace {

// Fills channel c with (c + 1) * level and remembers what each pull was told.
class LevelSource final : public RenderSource {
 public:
  explicit LevelSource(float level) : level_(level) {}
  // Channel 0 gets the level and channel 1 twice the level, so swapped or misplaced channels show
  // in the samples.
  void pull(const RenderContext& context) override {
    for (std::uint32_t c = 0; c < context.output.channelCount; ++c)
      for (std::uint32_t f = 0; f < context.frames; ++f) context.output.channels[c][f] = (c + 1) * level_;
    frames.push_back(context.frames);
    hostTimes.push_back(context.hostTime);
    pulls.fetch_add(1);
  }
  // The one member that may be polled while another thread renders. The two vectors below are
  // plain and grow in pull, so read them only when no pull can be running.
  std::atomic<int> pulls{0};
  std::vector<std::uint32_t> frames;
  std::vector<std::uint64_t> hostTimes;

 private:
  float level_;
};

class DeviceOutputUnitTest : public ::testing::Test {
 protected:
  // Gives the unit a stereo graph side on a device with four channels, so that a channel map has
  // somewhere to move the pair, and periods of 64 frames.
  void SetUp() override {
    services_ = std::make_shared<audio::InProcessAudioServices>();
    audio::InProcessAudioServices::DeviceLayout four;
    four.uid = "four";
    four.name = "Four";
    four.outputChannels = 4;
    device_ = services_->addDevice(four);
    unit_ = std::make_unique<DeviceOutputUnit>(services_);
    ASSERT_EQ(unit_->setDeviceId(device_.id), status::kNoErr);
    ASSERT_EQ(unit_->setStreamFormat(Scope::Input, 0, {48000, 2}), status::kNoErr);
    ASSERT_EQ(unit_->setStreamFormat(Scope::Output, 0, {48000, 2}), status::kNoErr);
    ASSERT_EQ(unit_->setBufferFrames(64), status::kNoErr);
  }
  // The output of the fixture's device; the tests ask for it after startOutput.
  audio::InProcessAudioOutput* driven() { return services_->outputs().at(0); }

  std::shared_ptr<audio::InProcessAudioServices> services_;
  audio::DeviceDescription device_;
  std::unique_ptr<DeviceOutputUnit> unit_;
};

TEST_F(DeviceOutputUnitTest, TheChannelMapPlacesTheGraphsPairOnTheChosenDeviceChannels) {
  // Entry i of a map names the device channel that graph channel i goes to, and -1 drops it. The
  // source gives 0.25 and 0.5, so {-1, 0} loses the 0.25 and puts 0.5 on device channel 0.
  const struct {
    std::vector<std::int32_t> map;
    std::vector<float> frame;  // one device frame of four channels
  } cases[] = {
      {{0, 1}, {0.25f, 0.5f, 0, 0}},
      {{2, 3}, {0, 0, 0.25f, 0.5f}},
      {{-1, 0}, {0.5f, 0, 0, 0}},
      {{-1, -1}, {0, 0, 0, 0}},
  };
  LevelSource source(0.25f);
  ASSERT_EQ(unit_->initialize(), status::kNoErr);
  for (const auto& c : cases) {
    // The map has to be set between runs, since a running output refuses a new one.
    ASSERT_EQ(unit_->setChannelMap(c.map), status::kNoErr);
    ASSERT_EQ(unit_->startOutput(&source), status::kNoErr);
    const auto buffer = driven()->renderPeriod(1000);
    unit_->stopOutput();
    ASSERT_EQ(buffer.size(), 64u * 4);
    // The first and last frames show that the map holds over the whole period.
    for (int f : {0, 63})
      for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(buffer[f * 4 + ch], c.frame[ch]) << "map " << c.map[0] << "," << c.map[1];
  }
}

TEST_F(DeviceOutputUnitTest, RefusesMapsTheDeviceCannotPlayAndAnyWhileRunning) {
  EXPECT_EQ(unit_->setChannelMap({0, 4}), status::kInvalidPropertyValue);  // a fifth channel
  // The graph side has two channels, so a map of three entries doesn't fit; in the next one, -2 is
  // refused because -1 is the only negative value with a meaning.
  EXPECT_EQ(unit_->setChannelMap({0, 1, 2}), status::kInvalidPropertyValue);
  EXPECT_EQ(unit_->setChannelMap({-2, 1}), status::kInvalidPropertyValue);
  // The refused maps left the one in force untouched.
  EXPECT_EQ(unit_->channelMap(), (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(unit_->setDeviceId(audio::deviceIdForUid("not-plugged")), status::kInvalidPropertyValue);
  LevelSource source(0.1f);
  EXPECT_EQ(unit_->startOutput(&source), status::kUninitialized);
  ASSERT_EQ(unit_->initialize(), status::kNoErr);
  ASSERT_EQ(unit_->startOutput(&source), status::kNoErr);
  // Channels 2 and 3 exist on this device, so it is the running output that causes the refusal,
  // and with a different status from that of a bad map.
  EXPECT_EQ(unit_->setChannelMap({2, 3}), status::kPropertyNotWritable);
  EXPECT_EQ(unit_->setBufferFrames(256), status::kCannotDoInCurrentContext);
  EXPECT_EQ(unit_->setDeviceId(device_.id), status::kCannotDoInCurrentContext);
}

// The post-render notification hears when the period's first frame is played.
void notePlayOut(void* user, AudioUnit::RenderPhase phase, const RenderContext& context) {
  if (phase == AudioUnit::RenderPhase::PostRender) static_cast<std::vector<std::uint64_t>*>(user)->push_back(context.playOutHostTime);
}

TEST_F(DeviceOutputUnitTest, PostRenderNotifyCarriesThePlayOutTimeAndLongPeriodsRenderInSlices) {
  // Smaller than the device's 64 frames, so one device period has to be rendered as 24 + 24 + 16.
  // The notify runs once per slice, each with its own play-out time.
  ASSERT_EQ(unit_->setMaximumFramesPerSlice(24), status::kNoErr);
  ASSERT_EQ(unit_->initialize(), status::kNoErr);
  std::vector<std::uint64_t> playOuts;
  ASSERT_EQ(unit_->addRenderNotify(notePlayOut, &playOuts), status::kNoErr);
  LevelSource source(0.5f);
  ASSERT_EQ(unit_->startOutput(&source), status::kNoErr);
  const auto buffer = driven()->renderPeriod(5'000'000'000u);
  ASSERT_EQ(buffer.size(), 64u * 4);
  EXPECT_EQ(source.frames, (std::vector<std::uint32_t>{24, 24, 16}));
  // 24 frames at 48 kHz are 500 us.
  EXPECT_EQ(playOuts, (std::vector<std::uint64_t>{5'000'000'000u, 5'000'500'000u, 5'001'000'000u}));
  EXPECT_EQ(source.hostTimes[1] - source.hostTimes[0], 500'000u);
  // Index f * 4 + 1 is device channel 1 of frame f, which carries the source's second channel, 2 *
  // 0.5.
  for (int f = 0; f < 64; ++f) EXPECT_EQ(buffer[f * 4 + 1], 1.0f) << f;  // every slice played
  // The vector is destroyed before the fixture's unit, so the unit must not keep a pointer to it.
  unit_->removeRenderNotify(notePlayOut, &playOuts);
}

// MIDI is placed by the render times. On a sound server's cycle clock they
// keep their distance to the play-out times the server reports, however late a
// period's render is called; elsewhere a late period starts the timeline again.
TEST_F(DeviceOutputUnitTest, OnACycleClockRenderTimesFollowThePlayOutTimesHoweverLateTheRenderIsCalled) {
  constexpr std::uint64_t kPeriod = 64 * 1'000'000'000ull / 48000;  // 1.33 ms
  for (const bool cycleClock : {true, false}) {
    SCOPED_TRACE(cycleClock ? "cycle clock" : "host clock");
    audio::InProcessAudioServices::DeviceLayout layout;
    layout.uid = cycleClock ? "server" : "card";
    layout.name = layout.uid;
    layout.cycleClock = cycleClock;
    const auto device = services_->addDevice(layout);
    // A unit of its own for each kind of device; the fixture's unit stays on the four-channel one.
    DeviceOutputUnit unit(services_);
    ASSERT_EQ(unit.setDeviceId(device.id), status::kNoErr);
    ASSERT_EQ(unit.setStreamFormat(Scope::Input, 0, {48000, 2}), status::kNoErr);
    ASSERT_EQ(unit.setStreamFormat(Scope::Output, 0, {48000, 2}), status::kNoErr);
    ASSERT_EQ(unit.setBufferFrames(64), status::kNoErr);
    ASSERT_EQ(unit.initialize(), status::kNoErr);
    LevelSource source(0.5f);
    ASSERT_EQ(unit.startOutput(&source), status::kNoErr);
    // The output just started is the last in the list.
    audio::InProcessAudioOutput* output = services_->outputs().back();
    // The first period is to be heard 5 ms from now, so its play-out time and its render time can
    // be told apart.
    const std::uint64_t playOut = base::hostTimeNow() + 5'000'000;
    output->renderPeriod(playOut);
    // The next cycle's render is called far later than two periods after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    output->renderPeriod(playOut + kPeriod);
    // The server skipped two cycles.
    output->renderPeriod(playOut + 4 * kPeriod);
    ASSERT_EQ(source.hostTimes.size(), 3u);
    if (cycleClock) {
      // The play-out times are one period apart, then 4 - 1 = 3 periods. The render times must
      // show the same steps despite the 10 ms sleep; 2 ns are left for rounding.
      EXPECT_NEAR(double(source.hostTimes[1] - source.hostTimes[0]), double(kPeriod), 2);
      EXPECT_NEAR(double(source.hostTimes[2] - source.hostTimes[1]), double(3 * kPeriod), 2);
      // The play-out time is 5 ms after the clock was read, so this puts the render time no more
      // than 1 ms after that reading.
      EXPECT_LE(source.hostTimes[0], playOut - 4'000'000) << "a render time is the cycle's, not its play-out";
    } else {
      // Here the timeline restarts at the late call, so the gap contains the whole 10 ms sleep
      // instead of one 1.33 ms period.
      EXPECT_GE(source.hostTimes[1] - source.hostTimes[0], 10'000'000u);
    }
    unit.stopOutput();
  }
}

TEST_F(DeviceOutputUnitTest, ALostDeviceIsReportedOffTheRenderThread) {
  ASSERT_EQ(unit_->initialize(), status::kNoErr);
  // Carries the status and the reporting thread's id back to the test. A promise takes one value
  // only, so a second report would throw in the handler.
  std::promise<std::pair<std::int32_t, std::thread::id>> failed;
  unit_->setFailureHandler([&](std::int32_t s) { failed.set_value({s, std::this_thread::get_id()}); });
  LevelSource source(0.5f);
  ASSERT_EQ(unit_->startOutput(&source), status::kNoErr);
  services_->removeDevice("four");
  // This thread plays the render thread: it renders on the removed device, gets no samples, and
  // must not be the one that runs the failure handler.
  EXPECT_TRUE(driven()->renderPeriod(1).empty());
  auto future = failed.get_future();
  // The wait is bounded, so a report that never comes fails the test instead of hanging it.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto [status, thread] = future.get();
  EXPECT_EQ(status, -ENODEV);
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_FALSE(unit_->isOutputRunning());
}

TEST(DeviceOutputUnitAlsaTest, PlaysATwoChannelGraphThroughTheRealAlsaPath) {
  const std::string wav = testsupport::installAlsaFileSink();
  auto services = std::make_shared<audio::AlsaAudioServices>();
  DeviceOutputUnit unit(services);
  ASSERT_EQ(unit.setStreamFormat(Scope::Input, 0, {44100, 2}), status::kNoErr);
  ASSERT_EQ(unit.setStreamFormat(Scope::Output, 0, {44100, 2}), status::kNoErr);
  // Graph channel 0 goes to device channel 1 and the other way round, so the file must start with
  // the source's right level, 0.4, and then the left, 0.2.
  ASSERT_EQ(unit.setChannelMap({1, 0}), status::kNoErr);  // swapped
  ASSERT_EQ(unit.initialize(), status::kNoErr);
  LevelSource source(0.2f);  // left 0.2, right 0.4
  ASSERT_EQ(unit.startOutput(&source), status::kNoErr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The device sets the pace here, so the test polls the atomic counter, and the deadline ends the
  // loop if no periods come.
  while (source.pulls.load() < 10 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  unit.stopOutput();
  EXPECT_GE(source.pulls.load(), 10);
  const auto samples = testsupport::readWav(wav);
  ASSERT_EQ(samples.channels, 2);
  // At least 1024 stereo frames, as the samples are interleaved.
  ASSERT_GE(samples.samples.size(), 2u * 1024);
  EXPECT_NEAR(samples.samples[0], 0.4f, 0.001f);
  EXPECT_NEAR(samples.samples[1], 0.2f, 0.001f);
}

// A plug-in gone wrong: not a number on the left, four times full scale on the right.
class BrokenSource final : public RenderSource {
 public:
  // Writes channels 0 and 1 without looking at the channel count, so it needs a stereo format.
  void pull(const RenderContext& context) override {
    for (std::uint32_t f = 0; f < context.frames; ++f) {
      context.output.channels[0][f] = std::numeric_limits<float>::quiet_NaN();
      context.output.channels[1][f] = 4.0f;
    }
    pulls.fetch_add(1);
  }
  std::atomic<int> pulls{0};
};

TEST(DeviceOutputUnitAlsaTest, NonFiniteSamplesReachTheDeviceAsSilenceAndOverloadsAsFullScaleAndAreCounted) {
  const std::string wav = testsupport::installAlsaFileSink();
  DeviceOutputUnit unit(std::make_shared<audio::AlsaAudioServices>());
  ASSERT_EQ(unit.setStreamFormat(Scope::Input, 0, {44100, 2}), status::kNoErr);
  ASSERT_EQ(unit.setStreamFormat(Scope::Output, 0, {44100, 2}), status::kNoErr);
  ASSERT_EQ(unit.initialize(), status::kNoErr);
  BrokenSource source;
  ASSERT_EQ(unit.startOutput(&source), status::kNoErr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (source.pulls.load() < 10 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  unit.stopOutput();
  const auto samples = testsupport::readWav(wav);
  ASSERT_EQ(samples.channels, 2);
  ASSERT_GE(samples.samples.size(), 2u * 1024);
  // Steps by whole frames: i is the left sample, which was not a number, and i + 1 the right one,
  // which was 4.0.
  for (std::size_t i = 0; i < samples.samples.size(); i += 2) {
    ASSERT_EQ(samples.samples[i], 0.0f) << i;
    ASSERT_NEAR(samples.samples[i + 1], 1.0f, 1e-4f) << i;
  }
  // Every frame played had one of each.
  const audio::SampleFaults faults = unit.sampleFaults();
  // Half the sample count is the number of frames in the file. It is a lower bound, which allows
  // for frames that were rendered but are not in the file.
  EXPECT_GE(faults.nonFinite, samples.samples.size() / 2);
  EXPECT_EQ(faults.clipped, faults.nonFinite);
}

}  // namespace
}  // namespace units

namespace units {
namespace {

// The render time of each period, in the order the periods reach the device.
struct PeriodLog {
  // A fixed array, so logging on the render thread allocates nothing. At 256 frames and 48 kHz its
  // 1024 entries last about 5.4 s.
  std::array<std::uint64_t, 1024> hostTimes{};
  std::atomic<int> count{0};
};

// Expects a single rendering thread, because the count is read and written in separate steps. Once
// the log is full, further periods are dropped.
void logPeriod(void* user, AudioUnit::RenderPhase phase, const RenderContext& context) {
  auto* log = static_cast<PeriodLog*>(user);
  const int n = log->count.load();
  if (phase != AudioUnit::RenderPhase::PostRender || n >= int(log->hostTimes.size())) return;
  log->hostTimes[n] = context.hostTime;
  // Raised only after the time is stored, so a thread that reads the count finds every entry below
  // it complete.
  log->count.store(n + 1);
}

TEST(DeviceOutputUnitAlsaTest, ANoteThroughTheGeneralMidiInstrumentLandsInTheFileWhenItWasStamped) {
  if (GeneralMidiUnit::soundFontPath().empty()) GTEST_SKIP() << "no General MIDI sound font installed";
  const std::string wav = testsupport::installAlsaFileSink();
  constexpr double kRate = 48000;
  auto output = std::make_shared<DeviceOutputUnit>(std::make_shared<audio::AlsaAudioServices>());
  auto gm = std::make_shared<GeneralMidiUnit>();
  for (AudioUnit* u : std::initializer_list<AudioUnit*>{output.get(), gm.get()}) {
    ASSERT_EQ(u->setStreamFormat(Scope::Output, 0, {kRate, 2}), status::kNoErr);
    // Well above the 256-frame period, so a period is rendered in one slice and logged once. That
    // is what lets an index into the log stand for a position in the file.
    ASSERT_EQ(u->setMaximumFramesPerSlice(4096), status::kNoErr);
  }
  ASSERT_EQ(output->setStreamFormat(Scope::Input, 0, {kRate, 2}), status::kNoErr);
  ASSERT_EQ(output->setBufferFrames(256), status::kNoErr);
  PeriodLog periods;
  ASSERT_EQ(output->addRenderNotify(logPeriod, &periods), status::kNoErr);
  Graph graph;
  const auto outputNode = graph.addNode(output);
  const auto gmNode = graph.addNode(gm);
  ASSERT_EQ(graph.connect(gmNode, 0, outputNode, 0), status::kNoErr);
  // Formats, slice limit and buffer size are set before this, as an initialized unit refuses to
  // change them.
  ASSERT_EQ(graph.initialize(), status::kNoErr);
  // Read before the start, so the note's stamp lies at least 200 ms after any time before the
  // graph ran.
  const std::uint64_t started = base::hostTimeNow();
  ASSERT_EQ(graph.start(), status::kNoErr);
  // Middle C, stamped 200 ms after the start.
  ASSERT_TRUE(gm->sendMidiEvent({started + 200'000'000, 0x90, 60, 110}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The note needs 200 ms to begin and the loudness check below another 200 ms, which 533 ms of
  // periods cover.
  while (periods.count.load() < 100 && std::chrono::steady_clock::now() < deadline)  // 533 ms
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Rendering ends before the notify is removed and the log and the file are read.
  graph.stop();
  output->removeRenderNotify(logPeriod, &periods);
  const int rendered = periods.count.load();
  ASSERT_GE(rendered, 100);

  const auto samples = testsupport::readWav(wav);
  ASSERT_EQ(samples.channels, 2);
  ASSERT_GE(samples.samples.size(), std::size_t(2 * 100 * 256));
  // An index into interleaved samples, moved on to the first one that is not practically silent.
  std::size_t first = 0;
  while (first < samples.samples.size() && std::fabs(samples.samples[first]) < 1e-4f) ++first;
  // Silence until the period that holds the stamp (or the next, as
  // the synthesizer rounds to its 64-frame blocks): the note is in the file
  // where the graph placed it, even when a loaded machine made the render fall
  // behind and the timeline start again.
  const std::size_t period = first / 2 / 256;
  // Halving the sample index gives the frame, and dividing by 256 the period: a note 200 ms into
  // the file is frame 9600, sample 19,200, period 37. The check also keeps the index within the
  // logged times.
  ASSERT_LT(period, std::size_t(rendered));
  const std::uint64_t periodNs = 256 * 1'000'000'000ull / 48000;
  const std::uint64_t stamp = started + 200'000'000;
  // The period must end after the stamp, so the note is not early, and start at most one period
  // (5,333,333 ns) after it, so it is not late.
  EXPECT_GT(periods.hostTimes[period] + periodNs, stamp);
  EXPECT_LE(periods.hostTimes[period], stamp + periodNs);
  EXPECT_GT(period, 0u);
  double sum = 0;
  // 0.2 s are 9600 frames or 19,200 samples from the first audible one, cut short if the file ends
  // sooner. The root mean square over them tells a real note from a stray click.
  const std::size_t from = first, to = std::min(samples.samples.size(), first + std::size_t(0.2 * kRate) * 2);
  for (std::size_t i = from; i < to; ++i) sum += double(samples.samples[i]) * samples.samples[i];
  EXPECT_GT(std::sqrt(sum / (to - from)), 0.003);  // above -50 dBFS
}

}  // namespace
}  // namespace units
