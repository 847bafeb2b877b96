/*
 * Plays RenderLoop against a port with scripted answers, so device failures, stalls and timing can
 * be tested without sound hardware. A test fills the port's queues and runs the loop on the
 * calling thread. A healthy run ends because the render call raises `stop`; a failing one ends by
 * itself with a nonzero status. The port counts calls and keeps the last bytes written, and the
 * expectations compare these with the loop's status, its under-run count and its time stamps.
 */
#include "platform/audio/AlsaRenderLoop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "platform/base/HostClock.h"

namespace audio {
namespace {

// A PCM whose failures follow a script; otherwise it always has room and takes
// every frame, as a device keeping up would. Each write of a period empties
// and refills its room unless `neverFills` (a sink that does not pace).
class ScriptedPort final : public PcmPort {
 public:
  std::deque<long> writes;   // answers of the next writes (then: all frames taken)
  std::deque<int> resumes;   // answers of the next resumes (then: 0)
  std::deque<long> avails;   // answers of the next avails (then: `room`)
  long room = 256;
  long queued = 0;
  int waitAnswer = 1;
  int prepareAnswer = 0;
  int prepares = 0, resumeCalls = 0, writeCalls = 0;
  std::vector<std::uint8_t> lastWrite;

  int wait(int) override { return waitAnswer; }
  long avail() override {
    if (!avails.empty()) {
      long a = avails.front();
      avails.pop_front();
      return a;
    }
    return room;
  }
  long delay() override { return queued; }
  long write(const void* data, std::uint32_t frames) override {
    // Counted before the script is read, so failed writes are included.
    ++writeCalls;
    if (!writes.empty()) {
      long w = writes.front();
      writes.pop_front();
      // Only a negative answer fails the write. A scripted 0 is used up and falls through to a
      // full write, so {-EPIPE, 0, -EPIPE} means fail, play, fail.
      if (w < 0) return w;
    }
    lastWrite.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + frames * bytesPerFrame);
    return frames;
  }
  int prepare() override {
    ++prepares;
    return prepareAnswer;
  }
  int resume() override {
    ++resumeCalls;
    if (resumes.empty()) return 0;
    int r = resumes.front();
    resumes.pop_front();
    return r;
  }
  // Must match the format given to the loop, since write() copies frames * bytesPerFrame bytes out
  // of the loop's buffer: two Int16 channels need 4, and too large a value would read past its
  // end.
  std::size_t bytesPerFrame = 8;
};

struct LoopRun {
  int status = 0;
  int renders = 0;
};

// Runs the loop until it has rendered `periods` periods or ends by itself.
LoopRun runFor(ScriptedPort& port, int periods, RenderLoopFormat format = {}) {
  std::atomic<bool> stop{false};
  LoopRun run;
  RenderLoop loop(port, format, [&](float*, std::uint32_t, std::uint32_t, std::uint64_t) {
    if (++run.renders >= periods) stop = true;
  });
  run.status = loop.run(stop);
  return run;
}

// The script spoils only the first write, so four renders show that play went on afterwards. In
// the second case two -EAGAIN answers mean "not yet" and the 0 ends the retries: three resumes, no
// prepare. With -ENOSYS the first resume is also the last, and one prepare takes its place.
TEST(RenderLoopTest, RecoversFromUnderrunsAndSuspendsOrReportsTheLoss) {
  struct Case {
    const char* what;
    std::deque<long> writes;
    std::deque<int> resumes;
    int prepareAnswer;
    int expectedStatus;
    int expectedPrepares;
    int expectedResumes;
  } cases[] = {
      {"under-run: prepared, plays on", {-EPIPE}, {}, 0, 0, 1, 0},
      {"suspend: resumed once the device is back", {-ESTRPIPE}, {-EAGAIN, -EAGAIN, 0}, 0, 0, 0, 3},
      {"suspend without resume: prepared", {-ESTRPIPE}, {-ENOSYS}, 0, 0, 1, 1},
      {"device gone: reported at once", {-ENODEV}, {}, 0, -ENODEV, 0, 0},
      {"gone during resume: reported", {-ESTRPIPE}, {-ENODEV}, 0, -ENODEV, 0, 1},
      {"prepare fails: reported", {-EPIPE}, {}, -ENODEV, -ENODEV, 1, 0},
      {"other error: reported, not retried", {-EINVAL}, {}, 0, -EINVAL, 0, 0},
  };
  for (auto& c : cases) {
    ScriptedPort port;
    port.writes = c.writes;
    port.resumes = c.resumes;
    port.prepareAnswer = c.prepareAnswer;
    const LoopRun run = runFor(port, 4);
    EXPECT_EQ(run.status, c.expectedStatus) << c.what;
    EXPECT_EQ(port.prepares, c.expectedPrepares) << c.what;
    EXPECT_EQ(port.resumeCalls, c.expectedResumes) << c.what;
    if (c.expectedStatus == 0) {
      EXPECT_EQ(run.renders, 4) << c.what;
    }
  }
}

TEST(RenderLoopTest, ADeviceThatKeepsFailingEndsTheLoopInsteadOfSpinning) {
  ScriptedPort port;
  // Must hold more failures than kMaxRecoveries, or the port would start to succeed and the loop
  // would play on towards the million renders.
  port.writes.assign(1000, -EPIPE);
  const LoopRun run = runFor(port, 1000000);
  EXPECT_EQ(run.status, -EPIPE);
  EXPECT_EQ(port.prepares, RenderLoop::kMaxRecoveries);
  // Each recovery costs one prepare and is followed by another write; the failure after the last
  // allowed recovery is returned as it is, hence one write more than prepares.
  EXPECT_EQ(port.writeCalls, RenderLoop::kMaxRecoveries + 1);
}

TEST(RenderLoopTest, UnderRunsAreCountedAndRepeatedOnesAskForALargerBufferWhereItCanGrow) {
  for (bool canGrow : {false, true}) {
    ScriptedPort port;
    // Three under-runs with a period played between each: not a lost device.
    port.writes = {-EPIPE, 0, -EPIPE, 0, -EPIPE};
    RenderLoopFormat format;
    format.canGrow = canGrow;
    format.settleMilliseconds = 0;
    std::atomic<bool> stop{false};
    int renders = 0;
    RenderLoop loop(port, format, [&](float*, std::uint32_t, std::uint32_t, std::uint64_t) {
      if (++renders >= 8) stop = true;
    });
    EXPECT_EQ(loop.run(stop), canGrow ? RenderLoop::kBufferTooSmall : 0) << canGrow;
    EXPECT_EQ(loop.underruns(), 3u) << canGrow;
    // The third under-run is the fifth scripted write, and five renders have been made by then: a
    // period whose write fails is not written again, the next write carries a newly rendered one.
    // Without canGrow the loop recovers and goes on to the eighth render.
    EXPECT_EQ(renders, canGrow ? 5 : 8) << canGrow;
  }
}

TEST(RenderLoopTest, ErrorsFromAvailAndWaitAreRecoveredOrReported) {
  ScriptedPort underrun;
  underrun.avails = {-EPIPE};
  EXPECT_EQ(runFor(underrun, 2).status, 0);
  EXPECT_EQ(underrun.prepares, 1);

  ScriptedPort gone;
  // A single 0 sends the loop into wait(), whose error has to come back as the status.
  gone.avails = {0};
  gone.waitAnswer = -ENODEV;
  EXPECT_EQ(runFor(gone, 2).status, -ENODEV);

  // Never any room: the loop gives up after the stall time instead of waiting forever.
  ScriptedPort stalled;
  stalled.room = 0;
  // With no room, a 0 from wait() is neither readiness nor an error, so only the loop's own limit
  // can end this run.
  stalled.waitAnswer = 0;
  const LoopRun run = runFor(stalled, 2);
  EXPECT_EQ(run.status, -ETIMEDOUT);
  EXPECT_EQ(run.renders, 0);
}

TEST(RenderLoopTest, HostTimeIsNowPlusTheQueuedFrames) {
  ScriptedPort port;
  port.queued = 4800;  // 100 ms at 48 kHz
  port.room = 128;     // keeps up: not self-paced
  std::atomic<bool> stop{false};
  std::uint64_t before = 0, stamp = 0;
  RenderLoopFormat format;
  format.sampleRate = 48000;
  RenderLoop loop(port, format, [&](float*, std::uint32_t, std::uint32_t, std::uint64_t hostTime) {
    stamp = hostTime;
    stop = true;
  });
  before = base::hostTimeNow();
  EXPECT_EQ(loop.run(stop), 0);
  const std::uint64_t after = base::hostTimeNow();
  // The loop reads the clock somewhere between `before` and `after`, so the stamp must lie in that
  // window moved on by 4800 / 48000 s = 100,000,000 ns. No tolerance is needed.
  EXPECT_GE(stamp, before + 100'000'000u);
  EXPECT_LE(stamp, after + 100'000'000u);
  EXPECT_EQ(loop.lastDelayFrames(), 4800);
  EXPECT_FALSE(loop.selfPaced());
}

TEST(RenderLoopTest, ConvertsToTheDevicesSampleFormat) {
  ScriptedPort port;
  port.bytesPerFrame = 4;
  RenderLoopFormat format;
  format.periodFrames = 2;
  format.channels = 2;
  format.sampleFormat = SampleFormat::Int16;
  std::atomic<bool> stop{false};
  RenderLoop loop(port, format, [&](float* buffer, std::uint32_t frames, std::uint32_t channels, std::uint64_t) {
    ASSERT_EQ(frames * channels, 4u);
    const float values[] = {0.5f, -2.0f, 1.0f, 0.0f};
    std::memcpy(buffer, values, sizeof values);
    stop = true;
  });
  loop.run(stop);
  ASSERT_EQ(port.lastWrite.size(), 8u);
  std::int16_t samples[4];
  std::memcpy(samples, port.lastWrite.data(), sizeof samples);
  // The scale is 32767 on both sides: 0.5 gives 16383.5, which loses its fraction, and -2.0 is
  // first limited to -1.0, so it gives -32767 and not -32768.
  EXPECT_EQ(samples[0], 16383);
  EXPECT_EQ(samples[1], -32767);  // clipped
  EXPECT_EQ(samples[2], 32767);
  EXPECT_EQ(samples[3], 0);
}

TEST(RenderLoopTest, ASinkThatDoesNotPaceIsPacedByTheHostClock) {
  ScriptedPort port;
  port.room = 960;  // stays at the whole buffer: it never fills
  RenderLoopFormat format;
  format.sampleRate = 48000;
  format.periodFrames = 480;  // 10 ms
  format.bufferFrames = 960;
  std::vector<std::uint64_t> stamps;
  // Enough for the 11 stamps, so push_back does not reallocate inside the render call.
  stamps.reserve(16);
  std::atomic<bool> stop{false};
  RenderLoop loop(port, format, [&](float*, std::uint32_t, std::uint32_t, std::uint64_t hostTime) {
    stamps.push_back(hostTime);
    if (stamps.size() == 11) stop = true;
  });
  const std::uint64_t start = base::hostTimeNow();
  loop.run(stop);
  const std::uint64_t elapsed = base::hostTimeNow() - start;
  EXPECT_TRUE(loop.selfPaced());
  // Ten paced periods of 10 ms cannot take less than 100 ms.
  EXPECT_GE(elapsed, 95'000'000u);
  // The steps must be exactly 480 / 48000 s, which a fresh clock reading for each period would not
  // give. The check starts at the gap between the second and third stamps; the first gap is left
  // open.
  for (std::size_t i = 2; i < stamps.size(); ++i) EXPECT_EQ(stamps[i] - stamps[i - 1], 10'000'000u);
}

}  // namespace
}  // namespace audio
