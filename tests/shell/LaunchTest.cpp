#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/base/UserDefaults.h"
#include "tests/support/TestFolders.h"

namespace {

pid_t launch(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<char*> argv{const_cast<char*>(TOLVANE_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    freopen("/dev/null", "w", stderr);
    execv(TOLVANE_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

// The exit status once the process ended, or none while it runs.
std::optional<int> exitStatus(pid_t pid, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  do {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

TEST(LaunchTest, TwoLaunchesAtOnceLeaveOneRunningInstance) {
  const pid_t a = launch({});
  const pid_t b = launch({});
  // One of them hands over and exits at once with success; the other runs on.
  std::optional<int> statusA, statusB;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!statusA && !statusB && std::chrono::steady_clock::now() < deadline) {
    statusA = exitStatus(a, std::chrono::milliseconds(20));
    statusB = exitStatus(b, std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(statusA.has_value() != statusB.has_value()) << "exactly one launch should have ended";
  EXPECT_EQ(statusA ? *statusA : *statusB, 0);
  const pid_t running = statusA ? b : a;
  EXPECT_FALSE(exitStatus(running, std::chrono::milliseconds(1500)).has_value());

  // A third launch while it runs hands over too.
  const pid_t c = launch({"tolvane://nothing"});
  EXPECT_EQ(exitStatus(c, std::chrono::seconds(10)), std::optional<int>(0));

  kill(running, SIGTERM);
  exitStatus(running, std::chrono::seconds(5));
  // Only the running instance started the core: one launch was counted.
  EXPECT_EQ(base::UserDefaults(base::UserDefaults::standardPath()).integer("_midi_session_"), 1);
}

}  // namespace
