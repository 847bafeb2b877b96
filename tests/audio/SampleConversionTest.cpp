/*
 * Sends one fixed set of awkward samples through the device loop and through the in-process
 * output, and checks that both replace, clamp and count them alike. The loop's result is read back
 * as raw bytes from a port that keeps the last write, then reinterpreted in the sample format
 * under test. Two further tests look at the conditions a render runs under: no allocation or lock
 * during a period, and denormals flushed to zero. Those run the loop on a thread of its own,
 * because it changes the floating-point mode of the thread it runs on.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "platform/audio/AlsaRenderLoop.h"
#include "platform/audio/InProcessAudioServices.h"
#include "platform/base/Denormals.h"
#include "tests/units/RenderThreadTrap.h"

namespace audio {
namespace {

// Always has room and keeps the bytes of the last write.
class CapturingPort final : public PcmPort {
 public:
  // Reserves avail()'s 4096 frames at 8 bytes each, so assign() in write() stays within capacity
  // and the port adds no allocation of its own to the test that counts them.
  explicit CapturingPort(std::size_t bytesPerFrame) : bytesPerFrame_(bytesPerFrame) { written.reserve(4096 * 8); }
  int wait(int) override { return 1; }
  long avail() override { return 4096; }
  long delay() override { return 0; }
  long write(const void* data, std::uint32_t frames) override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    written.assign(bytes, bytes + frames * bytesPerFrame_);
    return frames;
  }
  int prepare() override { return 0; }
  int resume() override { return 0; }
  std::vector<std::uint8_t> written;

 private:
  std::size_t bytesPerFrame_;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// NaN, +-Inf, beyond full scale both ways, and three samples that pass as they are.
constexpr float kInput[] = {kNaN, kInf, -kInf, 4.0f, -4.0f, 0.5f, 1.0f, 0.0f};
// Eight samples, used as four stereo frames; the count has to stay even because the periods are
// kSamples / 2 frames long.
constexpr std::size_t kSamples = std::size(kInput);

// One period of kInput (four stereo frames) through the loop to the device.
std::vector<std::uint8_t> playedThroughTheLoop(SampleFormat sampleFormat, std::size_t bytesPerSample,
                                               SampleFaults* faults = nullptr) {
  CapturingPort port(2 * bytesPerSample);
  RenderLoopFormat format;
  format.periodFrames = kSamples / 2;
  format.channels = 2;
  format.sampleFormat = sampleFormat;
  std::atomic<bool> stop{false};
  RenderLoop loop(port, format, [&](float* buffer, std::uint32_t frames, std::uint32_t channels, std::uint64_t) {
    std::memcpy(buffer, kInput, sizeof(float) * frames * channels);
    // Raised during the first render, yet that period is still converted and written; the callers
    // rely on it to find all eight samples in `written`.
    stop = true;
  });
  EXPECT_EQ(loop.run(stop), 0);
  if (faults) *faults = loop.sampleFaults();
  return port.written;
}

template <typename Sample>
std::vector<Sample> samplesOf(const std::vector<std::uint8_t>& bytes) {
  std::vector<Sample> out(bytes.size() / sizeof(Sample));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(Sample));
  return out;
}

// Infinities become silence, not full scale; only finite values are clamped. A NaN that got
// through would fail the float comparison, as it equals nothing. For Int32 full scale is
// 2147483520 = 2^31 - 128, the largest float below 2^31: 2^31 - 1 would round up to 2^31 as a
// float and not fit the integer. Half of it is 1073741760.
TEST(SampleConversionTest, NonFiniteSamplesPlayAsSilenceAndTheRestIsClampedInEverySampleFormat) {
  const std::vector<float> asFloat = samplesOf<float>(playedThroughTheLoop(SampleFormat::Float32, 4));
  EXPECT_EQ(asFloat, (std::vector<float>{0, 0, 0, 1, -1, 0.5f, 1, 0}));
  const std::vector<std::int32_t> asInt32 = samplesOf<std::int32_t>(playedThroughTheLoop(SampleFormat::Int32, 4));
  EXPECT_EQ(asInt32, (std::vector<std::int32_t>{0, 0, 0, 2147483520, -2147483520, 1073741760, 2147483520, 0}));
  const std::vector<std::int16_t> asInt16 = samplesOf<std::int16_t>(playedThroughTheLoop(SampleFormat::Int16, 2));
  EXPECT_EQ(asInt16, (std::vector<std::int16_t>{0, 0, 0, 32767, -32767, 16383, 32767, 0}));
}

TEST(SampleConversionTest, EveryReplacedOrClampedSampleIsCounted) {
  for (auto [format, bytes] : {std::pair{SampleFormat::Float32, 4}, {SampleFormat::Int32, 4}, {SampleFormat::Int16, 2}}) {
    SampleFaults faults;
    playedThroughTheLoop(format, bytes, &faults);
    // NaN and the two infinities make three; 4.0 and -4.0 make two. The 1.0 sits exactly on full
    // scale and is not counted as clipped.
    EXPECT_EQ(faults.nonFinite, 3u) << static_cast<int>(format);
    EXPECT_EQ(faults.clipped, 2u) << static_cast<int>(format);
  }
}

TEST(SampleConversionTest, TheInProcessOutputPlaysAndCountsLikeADevice) {
  InProcessAudioServices services;
  InProcessAudioServices::DeviceLayout layout{.uid = "out", .name = "Out", .modelUid = "", .outputChannels = 2};
  // Agrees with the four-frame period asked for below, which the render call needs to fit kInput
  // exactly.
  layout.minPeriodFrames = kSamples / 2;
  const auto device = services.addDevice(layout);
  auto output = services.createOutput();
  ASSERT_EQ(output->setDevice(device.id), 0);
  output->setPeriodFrames(kSamples / 2);
  ASSERT_EQ(output->start([](float* buffer, std::uint32_t frames, std::uint32_t channels, std::uint64_t) {
    ASSERT_EQ(frames * channels, kSamples);
    std::memcpy(buffer, kInput, sizeof kInput);
  }, nullptr), 0);
  auto* driven = services.outputs()[0];
  EXPECT_EQ(driven->renderPeriod(1), (std::vector<float>{0, 0, 0, 1, -1, 0.5f, 1, 0}));
  driven->renderPeriod(2);
  // The counts add up over periods: two periods with 3 non-finite and 2 clipped samples each give
  // 6 and 4.
  EXPECT_EQ(output->sampleFaults().nonFinite, 6u);
  EXPECT_EQ(output->sampleFaults().clipped, 4u);
  output->stop();
}

// The loop's own work each period: room, delay, the render call, the
// conversion and the write.
TEST(SampleConversionTest, APeriodThroughTheLoopNeitherAllocatesNorLocksInAnySampleFormat) {
  if (!testsupport::RenderThreadTrap::available()) GTEST_SKIP() << "the trap is off in sanitizer builds";
  for (auto [sampleFormat, bytes] : {std::pair{SampleFormat::Float32, 4}, {SampleFormat::Int32, 4}, {SampleFormat::Int16, 2}}) {
    CapturingPort port(2 * bytes);
    RenderLoopFormat format;
    format.sampleFormat = sampleFormat;
    std::atomic<bool> stop{false};
    int periods = 0;
    // Built before the trap opens, so whatever the constructor allocates is not counted; only
    // run() is measured.
    RenderLoop loop(port, format, [&](float* buffer, std::uint32_t, std::uint32_t, std::uint64_t) {
      // Copies all eight samples whatever the frame count, so the default period must hold at
      // least that many.
      std::memcpy(buffer, kInput, sizeof kInput);  // faults to replace and count, too
      if (++periods == 50) stop = true;
    });
    std::size_t allocations = 0, locks = 0;
    // The trap opens inside the new thread, which keeps the cost of starting that thread out of
    // the figures, and the differences from a0 and l0 leave out anything counted earlier.
    std::thread([&] {
      testsupport::RenderThreadTrap trap;
      const std::size_t a0 = testsupport::RenderThreadTrap::allocations(), l0 = testsupport::RenderThreadTrap::locks();
      loop.run(stop);
      allocations = testsupport::RenderThreadTrap::allocations() - a0;
      locks = testsupport::RenderThreadTrap::locks() - l0;
    }).join();
    EXPECT_EQ(periods, 50);
    EXPECT_EQ(allocations, 0u) << static_cast<int>(sampleFormat);
    EXPECT_EQ(locks, 0u) << static_cast<int>(sampleFormat);
    // Shows that the replacing path really ran in all 50 periods, 150 samples in total, while
    // nothing was allocated or locked.
    EXPECT_EQ(loop.sampleFaults().nonFinite, 50u * 3);
  }
}

// Both back ends render with denormals flushed; the in-process one renders on
// its caller's thread and gives the caller its own mode back.
TEST(SampleConversionTest, RendersRunWithDenormalsFlushedToZero) {
  // The probe lives only for this if statement: it turns flushing on, the condition asks whether
  // that took effect, and its end gives the thread its mode back.
  if (base::ScopedDenormalFlush probe; !base::denormalsFlushedOnThisThread()) GTEST_SKIP() << "no such modes here";
  // A loop run earlier on this thread by another test leaves its mode behind.
  std::fesetenv(FE_DFL_ENV);
  ASSERT_FALSE(base::denormalsFlushedOnThisThread());
  bool loopFlushed = false;
  {
    CapturingPort port(8);
    std::atomic<bool> stop{false};
    RenderLoop loop(port, {}, [&](float*, std::uint32_t, std::uint32_t, std::uint64_t) {
      loopFlushed = base::denormalsFlushedOnThisThread();
      stop = true;
    });
    // The mode that run() leaves behind goes away with this thread, so the test's own thread is
    // still unflushed for the last check.
    std::thread([&] { loop.run(stop); }).join();
  }
  EXPECT_TRUE(loopFlushed);

  InProcessAudioServices services;
  const auto device = services.addDevice({.uid = "out", .name = "Out", .modelUid = "", .outputChannels = 2});
  auto output = services.createOutput();
  ASSERT_EQ(output->setDevice(device.id), 0);
  bool inProcessFlushed = false;
  // Volatile makes the multiplication happen at run time, under the render's mode. Unflushed it
  // would give about 3e-39, still a denormal but not 0.
  volatile float tiny = 1e-39f;  // denormal: flushed to 0 when read
  // Starts at a value the render cannot produce, so 0 also proves that the render call ran.
  float heard = -1;
  ASSERT_EQ(output->start(
                [&](float*, std::uint32_t, std::uint32_t, std::uint64_t) {
                  inProcessFlushed = base::denormalsFlushedOnThisThread();
                  heard = tiny * 3.0f;
                },
                nullptr),
            0);
  services.outputs()[0]->renderPeriod(1);
  output->stop();
  EXPECT_TRUE(inProcessFlushed);
  EXPECT_EQ(heard, 0.0f);
  EXPECT_FALSE(base::denormalsFlushedOnThisThread());
}

}  // namespace
}  // namespace audio
