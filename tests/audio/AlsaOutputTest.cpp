// The ALSA back end against a real PCM: "default" defined as a file sink over
// "null" (no sound card needed). The null PCM does not pace, so the output
// keeps time itself.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/audio/AlsaAudioServices.h"
#include "platform/base/HostClock.h"
#include "tests/support/AlsaFileSink.h"

namespace audio {
namespace {

// Each test gets a fresh sink and services object. Members are constructed before SetUp runs, so
// services_ exists before the sink is installed, and the tests ask it for devices only afterwards.
class AlsaOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { wav_ = testsupport::installAlsaFileSink("Test sink\nWrites a file"); }
  std::string wav_;
  AlsaAudioServices services_;
};

TEST_F(AlsaOutputTest, ListsDefaultAsTheSystemDefault) {
  std::vector<DeviceDescription> list;
  ASSERT_EQ(services_.devices(&list), 0);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].uid, "default");
  EXPECT_EQ(list[0].name, "Test sink");
  EXPECT_EQ(list[0].outputChannels, 2u);
  EXPECT_FALSE(list[0].busy);
  DeviceId id = kNoDevice;
  ASSERT_EQ(services_.defaultOutputDevice(&id), 0);
  EXPECT_EQ(id, list[0].id);

  // No setDevice here: a new output follows the default device, so these capabilities are the
  // sink's.
  auto output = services_.createOutput();
  DeviceCapabilities caps;
  ASSERT_EQ(output->capabilities(&caps), 0);
  // Rates come as ranges, so 44100 counts as supported whether it is a range of its own or lies
  // inside a wider one.
  auto hasRate = [&](double r) {
    return std::any_of(caps.sampleRates.begin(), caps.sampleRates.end(),
                       [&](const SampleRateRange& range) { return range.minimum <= r && r <= range.maximum; });
  };
  EXPECT_TRUE(hasRate(44100));
  EXPECT_TRUE(hasRate(48000));
  EXPECT_EQ(caps.outputChannels, 2u);
}

TEST_F(AlsaOutputTest, PlaysAToneIntoTheFileInRealTime) {
  auto output = services_.createOutput();
  output->setSampleRate(48000);
  output->setPeriodFrames(256);
  constexpr int kPeriods = 40;  // about 213 ms
  std::atomic<int> periods{0};
  // Sized before the stream starts, so the callback neither allocates nor moves it. The callback
  // writes only entries 0 to 39.
  std::vector<std::uint64_t> stamps(kPeriods + 8, 0);
  double phase = 0;
  const std::uint64_t started = base::hostTimeNow();
  ASSERT_EQ(output->start(
                [&](float* buffer, std::uint32_t frames, std::uint32_t channels, std::uint64_t hostTime) {
                  const int n = periods.load();
                  if (n >= kPeriods) return;  // silence after the tone
                  stamps[n] = hostTime;
                  for (std::uint32_t f = 0; f < frames; ++f) {
                    const float s = 0.5f * static_cast<float>(std::sin(phase));
                    // The phase carries over from period to period, so the tone has no jump at a
                    // period's edge. One step is about 0.058 radians, or some 109 frames to a
                    // cycle, so the first 256 frames hold more than two cycles.
                    phase += 2 * M_PI * 440 / 48000;
                    for (std::uint32_t c = 0; c < channels; ++c) buffer[f * channels + c] = s;
                  }
                  // Stored last: once the test reads 40 here, all 40 stamps are written.
                  periods.store(n + 1);
                },
                nullptr),
            0);
  EXPECT_TRUE(output->isRunning());
  const auto format = output->format();
  EXPECT_EQ(format.sampleRate, 48000);
  EXPECT_EQ(format.periodFrames, 256u);
  EXPECT_EQ(format.channels, 2u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (periods.load() < kPeriods && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Taken before stop(), so that the time spent stopping cannot pass for pacing.
  const std::uint64_t elapsed = base::hostTimeNow() - started;
  output->stop();
  ASSERT_EQ(periods.load(), kPeriods);
  EXPECT_FALSE(output->isRunning());

  // Paced: 40 periods of 256 frames are 213 ms of sound; the null sink alone
  // would take them in a millisecond.
  EXPECT_GE(elapsed, 150'000'000u);
  // Starts at 2, so the step from the first stamp to the second is not checked; from there on each
  // stamp must be later than the one before.
  for (int i = 2; i < kPeriods; ++i) EXPECT_GT(stamps[i], stamps[i - 1]);

  const auto wav = testsupport::readWav(wav_);
  ASSERT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.sampleRate, 48000);
  // Interleaved stereo: 40 periods of 256 frames are 20480 samples. The file may hold more, as
  // periods rendered after the tone are written too.
  ASSERT_GE(wav.samples.size(), std::size_t(kPeriods) * 256 * 2);
  EXPECT_NEAR(testsupport::peak(wav.samples), 0.5f, 0.01f);
  // The first period holds the start of the sine, not silence.
  EXPECT_GT(testsupport::peak({wav.samples.begin(), wav.samples.begin() + 512}), 0.1f);
}

TEST_F(AlsaOutputTest, StartsAgainAfterAStop) {
  auto output = services_.createOutput();
  output->setSampleRate(44100);
  output->setPeriodFrames(128);
  // The same output object both times, so the second round shows that stop() leaves it ready to
  // start.
  for (int round = 0; round < 2; ++round) {
    std::atomic<int> periods{0};
    ASSERT_EQ(output->start([&](float*, std::uint32_t, std::uint32_t, std::uint64_t) { ++periods; }, nullptr), 0);
    // A start while running is refused and must leave the first stream alone: the count below
    // still has to reach 3.
    EXPECT_EQ(output->start([](float*, std::uint32_t, std::uint32_t, std::uint64_t) {}, nullptr), -EBUSY);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (periods.load() < 3 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(periods.load(), 3);
    EXPECT_GT(output->latency().total(), 0u);
    // The callback holds a reference to this round's counter, so no call may come after stop()
    // returns.
    output->stop();
  }
}

TEST_F(AlsaOutputTest, AMissingDeviceOrRateFailsAtOnce) {
  auto output = services_.createOutput();
  // Any uid can be given an id, and setDevice accepts it without the device being there. The
  // failure comes when the PCM is needed, in start and capabilities.
  ASSERT_EQ(output->setDevice(deviceIdForUid("hw:CARD=Missing,DEV=0")), 0);
  const std::uint64_t before = base::hostTimeNow();
  EXPECT_LT(output->start([](float*, std::uint32_t, std::uint32_t, std::uint64_t) {}, nullptr), 0);
  DeviceCapabilities caps;
  EXPECT_LT(output->capabilities(&caps), 0);
  // Both failures together have to come within two seconds, in nanoseconds here.
  EXPECT_LT(base::hostTimeNow() - before, 2'000'000'000u);
  EXPECT_FALSE(output->isRunning());
  // No uid stands behind this id, so setDevice itself refuses it.
  EXPECT_EQ(output->setDevice(0xFFFFFFF0u), -ENODEV);

  std::vector<DeviceDescription> list;
  ASSERT_EQ(services_.devices(&list), 0);
  // Asking for the id of a missing device must not add it to the list.
  for (const auto& d : list) EXPECT_NE(d.uid, "hw:CARD=Missing,DEV=0");
}

}  // namespace
}  // namespace audio
