// An overloaded render: every period takes longer to render than to play, so
// the device always has room and the loop never has to wait.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/audio/AlsaRenderLoop.h"
#include "platform/base/MainQueue.h"
#include "platform/base/RealtimeOverrun.h"
#include "platform/base/RealtimeThread.h"
#include "tests/support/RealtimeTestSupport.h"

namespace {

using namespace std::chrono_literals;
using audio::PcmPort;

class AlwaysRoom final : public PcmPort {
 public:
  int wait(int) override { return 1; }
  long avail() override { return 128; }
  long delay() override { return 128; }
  long write(const void*, std::uint32_t frames) override { return frames; }
  int prepare() override { return 0; }
  int resume() override { return 0; }
};

// In a process of its own, under a real-time CPU limit of 50 ms: 3 ms of
// rendering for each period of 2.67 ms, for a second.
[[noreturn]] void overloadInAChild() {
  const rlimit tight{50000, 50000};
  if (::setrlimit(RLIMIT_RTTIME, &tight) != 0) std::exit(3);
  bool reported = false;
  base::setRealtimeOverrunHandler([&](const std::string&) { reported = true; });
  AlwaysRoom port;
  audio::RenderLoop loop(port, {48000, 128, 256, 2, audio::SampleFormat::Float32},
                         [](float*, std::uint32_t, std::uint32_t, std::uint64_t) { testsupport::burnCpu(3'000'000); });
  std::atomic<bool> stop{false};
  base::RealtimeScheduling scheduling = base::RealtimeScheduling::Normal;
  bool stillRealtime = false;
  std::thread render([&] {
    scheduling = base::promoteCurrentThreadToRealtime("overloaded render", 10).scheduling;
    loop.run(stop);
    stillRealtime = testsupport::isRealtimeNow();
  });
  base::MainQueue::shared().runUntil([] { return false; }, 1s);
  stop = true;
  render.join();
  base::MainQueue::shared().runPending();
  std::fprintf(stderr, "scheduling %d, real time to the end %d after %llu periods, overrun reported %d\n",
               static_cast<int>(scheduling), stillRealtime, static_cast<unsigned long long>(loop.periodsWritten()),
               reported);
  const bool ok = scheduling == base::RealtimeScheduling::Fifo && stillRealtime && !reported &&
                  loop.periodsWritten() > 100;
  std::exit(ok ? 0 : 1);
}

TEST(RenderLoopOverloadTest, ALoopThatNeverWaitsPausesAndKeepsItsPriorityUnderATightLimit) {
  if (!testsupport::fifoAllowed()) GTEST_SKIP() << "this machine grants no SCHED_FIFO";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(overloadInAChild(), ::testing::ExitedWithCode(0),
              "scheduling 1, real time to the end 1 after [0-9]+ periods, overrun reported 0");
}

}  // namespace
