/*
 * Promotes a short-lived thread to real-time scheduling twice and checks that the returned
 * outcomes agree with what the system itself reports for that thread. Whether the promotion is
 * granted depends on the machine, so either answer passes as long as outcome, policy and priority
 * match. The readings are taken inside the thread and judged after it has ended.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/base/Diagnostics.h"
#include "platform/base/RealtimeThread.h"

namespace {

TEST(RealtimeThreadTest, TheOutcomeMatchesTheThreadsSchedulingAndIsLoggedOnce) {
  std::vector<std::string> lines;
  base::setDiagnosticSink([&](int, const std::string& text) { lines.push_back(text); });
  // Each role is logged once per run: a new one for each repetition.
  static int repetition = 0;
  const std::string role = "test render " + std::to_string(++repetition);
  base::RealtimeOutcome first, second;
  int policy = -1;
  int childPolicy = -1;
  sched_param param{};
  std::thread([&] {
    first = base::promoteCurrentThreadToRealtime(role, 200);  // clamped to the system's range
    second = base::promoteCurrentThreadToRealtime(role, 10);
    policy = sched_getscheduler(0);
    sched_getparam(0, &param);
    // A process started from a real-time thread starts on normal scheduling.
    const pid_t child = fork();
    // An exit status carries only eight bits, hence the mask; _exit leaves without running the
    // parent's exit handlers or flushing its copied stdio buffers.
    if (child == 0) _exit(sched_getscheduler(0) & 0xff);
    int status = 0;
    waitpid(child, &status, 0);
    childPolicy = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }).join();
  base::setDiagnosticSink(nullptr);

  EXPECT_EQ(childPolicy, SCHED_OTHER);
  if (second.scheduling == base::RealtimeScheduling::Normal) {
    EXPECT_EQ(policy, SCHED_OTHER);
    EXPECT_FALSE(second.reason.empty());
  } else {
    // The reset flag is reported as an extra bit in the policy, so it is masked off before the
    // comparison.
    EXPECT_EQ(policy & ~SCHED_RESET_ON_FORK, second.scheduling == base::RealtimeScheduling::Fifo ? SCHED_FIFO : SCHED_RR);
    EXPECT_NE(policy & SCHED_RESET_ON_FORK, 0);
    EXPECT_EQ(param.sched_priority, second.priority);
    EXPECT_LE(first.priority, sched_get_priority_max(SCHED_FIFO));
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(role + " thread:"), std::string::npos) << lines[0];
}

}  // namespace
