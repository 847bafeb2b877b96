/*
 * Checks the guard that keeps a real-time thread from getting the process killed for using too
 * much CPU time. The first test feeds pairs of limits to a pure calculation. The second lets a
 * thread spin in a child process until it is put back to normal scheduling, and the parent judges
 * the child by its exit code and the line it prints.
 */
#include "platform/base/RealtimeOverrun.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/base/MainQueue.h"
#include "platform/base/RealtimeThread.h"
#include "tests/support/RealtimeTestSupport.h"

namespace {

using namespace std::chrono_literals;

// The soft limit brings SIGXCPU, a warning that can be handled, and the hard one SIGKILL, so there
// must be a gap between them.
TEST(RealtimeOverrunTest, AFiniteHardLimitGetsASoftLimitOfAtMostHalfOfIt) {
  constexpr rlim_t kInf = RLIM_INFINITY;
  struct Case {
    rlim_t soft, hard, cap;
    rlim_t wantSoft, wantHard;
  } const cases[] = {
      {kInf, kInf, kInf, kInf, kInf},                  // nothing to cap: left alone
      {kInf, kInf, 200000, 100000, 200000},            // rtkit's maximum
      {200000, 200000, 200000, 100000, 200000},        // soft equal to hard: SIGKILL with no warning
      {50000, 50000, kInf, 25000, 50000},
      {10000, 200000, kInf, 10000, 200000},            // a lower soft limit stays
      {300000, 300000, 200000, 100000, 200000},        // a hard limit above the cap comes down
      {1100000, 200000, 200000, 100000, 200000},       // raised by the kernel after a SIGXCPU
      {20000, kInf, kInf, 20000, kInf},
  };
  for (const Case& c : cases) {
    // For 300000/300000 with a cap of 200000, the hard limit drops to 200000 and the soft one to
    // half of that, 100000. For 10000/200000 the soft limit is already below half and is kept.
    const rlimit got = base::realtimeCpuLimit({c.soft, c.hard}, c.cap);
    EXPECT_EQ(got.rlim_cur, c.wantSoft) << c.soft << "/" << c.hard << " cap " << c.cap;
    EXPECT_EQ(got.rlim_max, c.wantHard) << c.soft << "/" << c.hard << " cap " << c.cap;
  }
}

// In a process of its own: a real-time thread that never blocks, under a limit
// of 50 ms whose soft limit equals its hard one.
[[noreturn]] void overrunInAChild() {
  // RLIMIT_RTTIME counts microseconds, so 50000 is 50 ms. A failure to set it exits with 3, apart
  // from the 1 of a failed check.
  const rlimit tight{50000, 50000};
  if (::setrlimit(RLIMIT_RTTIME, &tight) != 0) std::exit(3);
  std::string reported;
  base::setRealtimeOverrunHandler([&](const std::string& role) { reported = role; });
  std::atomic<bool> done{false};
  base::RealtimeScheduling scheduling = base::RealtimeScheduling::Normal;
  bool putBack = false;
  long milliseconds = 0;
  std::thread spinner([&] {
    scheduling = base::promoteCurrentThreadToRealtime("overrun test", 10).scheduling;
    const auto start = std::chrono::steady_clock::now();
    // The thread must not sleep here, since a blocking call resets the CPU time the kernel counts
    // against the limit. The two seconds end the loop if the thread is never put back.
    while (!putBack && std::chrono::steady_clock::now() - start < 2s) {
      testsupport::burnCpu(100'000);
      putBack = !testsupport::isRealtimeNow();
    }
    milliseconds = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    done = true;
  });
  // Pumps the main queue until the thread is done and the handler has reported, or for five
  // seconds at most.
  base::MainQueue::shared().runUntil([&] { return done && !reported.empty(); }, 5s);
  spinner.join();
  rlimit after{};
  ::getrlimit(RLIMIT_RTTIME, &after);
  std::fprintf(stderr, "scheduling %d, put back %d after %ld ms, reported for %s, limit %lu/%lu\n",
               static_cast<int>(scheduling), putBack, milliseconds, reported.c_str(),
               static_cast<unsigned long>(after.rlim_cur), static_cast<unsigned long>(after.rlim_max));
  // The last condition shows that promotion opened the gap: 50000/50000 has to become 25000/50000.
  const bool ok = scheduling == base::RealtimeScheduling::Fifo && putBack && reported == "overrun test" &&
                  after.rlim_cur < after.rlim_max;
  std::exit(ok ? 0 : 1);
}

TEST(RealtimeOverrunTest, AThreadThatRunsPastTheLimitGoesBackToNormalSchedulingAndTheProcessLives) {
  if (!testsupport::fifoAllowed()) GTEST_SKIP() << "this machine grants no SCHED_FIFO";
  // This style runs the test binary afresh for the child instead of only forking, so no threads or
  // queue state carry over from earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(overrunInAChild(), ::testing::ExitedWithCode(0),
              "scheduling 1, put back 1 after [0-9]+ ms, reported for overrun test, limit 25000/50000");
}

}  // namespace
