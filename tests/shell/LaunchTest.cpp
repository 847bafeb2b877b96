#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/base/UserDefaults.h"
#include "tests/support/TestFolders.h"

namespace {

// Starts the application; `environment` runs in the child first (it may unset
// or set variables). Its error output goes to `errors`, or nowhere.
pid_t launch(const std::vector<std::string>& args, std::function<void()> environment = {},
             const std::string& errors = "/dev/null") {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (environment) environment();
    std::vector<char*> argv{const_cast<char*>(TOLVANE_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    freopen(errors.c_str(), "w", stderr);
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

std::int64_t launchesCounted() { return base::UserDefaults(base::UserDefaults::standardPath()).integer("_midi_session_"); }

TEST(LaunchTest, TwoLaunchesAtOnceLeaveOneRunningInstance) {
  const std::int64_t before = launchesCounted();  // this process's own shell counts too, when it made one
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
  EXPECT_EQ(launchesCounted(), before + 1);
}

TEST(LaunchTest, WithoutADisplayItSaysAGraphicalSessionIsNeeded) {
  const std::string errors = testsupport::makeTempFolder("launch") + "/errors.txt";
  const pid_t pid = launch({}, [] {
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }, errors);
  EXPECT_EQ(exitStatus(pid, std::chrono::seconds(10)), std::optional<int>(1));
  const std::string said = testsupport::readTextFile(errors);
  EXPECT_NE(said.find("needs a graphical session"), std::string::npos) << said;
  EXPECT_EQ(said.find("could not connect to display"), std::string::npos) << said;
}

TEST(LaunchTest, HelpAndVersionAnswerOnTheTerminalWithoutADisplayAndAnUnknownOptionIsRefused) {
  const std::string folder = testsupport::makeTempFolder("options");
  struct Case {
    std::string args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"--version", 0, "Tolvane " TOLVANE_VERSION "\n", ""},
      {"--help", 0, "Usage: tolvane [OPTION]...", ""},
      {"-h Song.tolvane", 0, "--version  print the version and exit", ""},
      {"-style fusion --version", 0, "Tolvane ", ""},
      {"--frobnicate Song.tolvane", 2, "", "unknown option \"--frobnicate\""},
      {"-x", 2, "", "Try \"tolvane --help\""},
  };
  for (const auto& c : cases) {
    // No display, so anything that reached for one would fail.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " TOLVANE_BINARY " " + c.args +
                                " >" + folder + "/out.txt 2>" + folder + "/err.txt";
    const int status = std::system(command.c_str());
    const std::string out = testsupport::readTextFile(folder + "/out.txt");
    const std::string err = testsupport::readTextFile(folder + "/err.txt");
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status) << c.args << "\n" << out << err;
    EXPECT_NE(out.find(c.out), std::string::npos) << c.args << ": " << out;
    EXPECT_NE(err.find(c.err), std::string::npos) << c.args << ": " << err;
    // What a case does not expect on a stream, it expects nothing on.
    EXPECT_TRUE(!c.err.empty() || err.empty()) << c.args << ": " << err;
    EXPECT_TRUE(!c.out.empty() || out.empty()) << c.args << ": " << out;
  }
}

TEST(LaunchTest, WithoutARuntimeFolderTheHandOverAndQtShareOne) {
  const std::string tmp = testsupport::makeTempFolder("tmp");
  const std::string errors = tmp + "/errors.txt";
  const pid_t pid = launch({}, [tmp] {
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", tmp.c_str(), 1);
  }, errors);
  const std::string folder = tmp + "/tolvane-runtime-" + std::to_string(getuid());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  bool listening = false;
  while (!listening && std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
      listening = listening || entry.path().extension() == ".socket";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(listening) << "no hand-over socket in " << folder;
  // Give Qt its start; it would complain about a runtime folder of its own.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(pid, SIGTERM);
  exitStatus(pid, std::chrono::seconds(5));
  const std::string said = testsupport::readTextFile(errors);
  EXPECT_EQ(said.find("XDG_RUNTIME_DIR"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(tmp + "/runtime-" + std::string(getenv("USER") ? getenv("USER") : "root")));
}

TEST(LaunchTest, ALaunchRunsOnNoStandIn) {
  const std::string errors = testsupport::makeTempFolder("launch") + "/errors.txt";
  const pid_t pid = launch({}, {}, errors);
  // The parts are checked as the delegate starts, before the event loop runs;
  // an ending of the loop's own on the signal shows that the check is behind it.
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(15) &&
         (testsupport::readTextFile(errors).find("Tolvane[") == std::string::npos ||
          std::chrono::steady_clock::now() - start < std::chrono::seconds(3)))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  kill(pid, SIGTERM);
  const auto status = exitStatus(pid, std::chrono::seconds(10));
  const std::string said = testsupport::readTextFile(errors);
  ASSERT_EQ(status, std::optional<int>(0)) << said;
  EXPECT_EQ(said.find("Not built yet"), std::string::npos) << said;
  EXPECT_EQ(said.find("Shell hook-up missing"), std::string::npos) << said;
  // No update plug-in is the normal case here: nothing is said of it on standard error.
  EXPECT_EQ(said.find("AmbrelUpdater"), std::string::npos) << said;
}

}  // namespace
