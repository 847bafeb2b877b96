#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/base/Diagnostics.h"
#include "platform/base/RealtimeThread.h"

namespace {

TEST(RealtimeThreadTest, TheOutcomeMatchesTheThreadsSchedulingAndIsLoggedOnce) {
  std::vector<std::string> lines;
  base::setDiagnosticSink([&](int, const std::string& text) { lines.push_back(text); });
  base::RealtimeOutcome first, second;
  int policy = -1;
  sched_param param{};
  std::thread([&] {
    first = base::promoteCurrentThreadToRealtime("test render", 200);  // clamped to the system's range
    second = base::promoteCurrentThreadToRealtime("test render", 10);
    pthread_getschedparam(pthread_self(), &policy, &param);
  }).join();
  base::setDiagnosticSink(nullptr);

  if (second.scheduling == base::RealtimeScheduling::Normal) {
    EXPECT_EQ(policy, SCHED_OTHER);
    EXPECT_FALSE(second.reason.empty());
  } else {
    EXPECT_EQ(policy, SCHED_FIFO);
    EXPECT_EQ(param.sched_priority, second.priority);
    EXPECT_LE(first.priority, sched_get_priority_max(SCHED_FIFO));
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("test render thread:"), std::string::npos) << lines[0];
}

}  // namespace
