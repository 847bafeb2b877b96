#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "AmbrelAccount/AmbrelDirectUpdates.h"
#include "AmbrelAccount/AmbrelSettings.h"
#include "platform/base/Diagnostics.h"
#include "tests/AmbrelAccount/AccountTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Outcome = AmbrelDirectUpdates::Outcome;

// Folders below the build tree, wherever the clone lives (under /tmp too).
class AmbrelDirectUpdatesTest : public ::testing::Test {
 protected:
  AmbrelDirectUpdatesTest() {
    root = std::string(TOLVANE_UPDATER_FIXTURE_DIR) + "/" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root);
    fs::create_directories(root + "/plugins");
    for (const std::string& f : {root, root + "/plugins"}) ::chmod(f.c_str(), 0755);
  }
  ~AmbrelDirectUpdatesTest() override { fs::remove_all(root); }
  std::string plugins() const { return root + "/plugins"; }
  std::string target() const { return plugins() + "/AmbrelUpdater.so"; }
  void install(const std::string& from) {
    fs::copy_file(from, target(), fs::copy_options::overwrite_existing);
    ::chmod(target().c_str(), 0644);
  }
  // What one load did, in a process of its own: a loaded library stays loaded,
  // and each run of the program loads at most once.
  struct Run {
    Outcome outcome;
    int logLines;
    int starts;
    bool onMainThread;
  };
  static Run loadIn(const std::string& folder, unsigned owner) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(10);  // a load that blocks fails the run instead of holding the test
      accounttest::LogCapture log;
      const Outcome outcome = AmbrelDirectUpdates::loadFrom(folder, owner);
      const char* starts = std::getenv("AMBREL_UPDATER_STARTS");
      const char* main = std::getenv("AMBREL_UPDATER_MAIN_THREAD");
      const bool failedLine =
          log.lines.size() == 1 && log.lines[0].rfind("AmbrelUpdater.bundle failed to load: ", 0) == 0;
      ::_exit(static_cast<int>(outcome) | (log.lines.empty() ? 0 : failedLine ? 8 : 24) |
              ((starts ? std::atoi(starts) : 0) & 3) << 5 | (main && main[0] == '1' ? 128 : 0));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 255;
    return {static_cast<Outcome>(code & 7), (code >> 3) & 3, (code >> 5) & 3, (code & 128) != 0};
  }
  Outcome load() { return loadIn(plugins(), ::getuid()).outcome; }
  // What a run's start from `folder` wrote to standard error.
  // What a start wrote on standard error and to the program's log (as
  // "LEVEL TEXT" lines), in a process of its own.
  struct Written {
    std::string stderrText;
    std::string logText;
  };
  Written startIn(const std::string& folder) const {
    const std::string written = root + "/stderr", logged = root + "/log";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(10);
      const int fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 2);
      std::ofstream log(logged);
      base::setDiagnosticSink([&](int level, const std::string& text) { log << level << " " << text << "\n"; });
      AmbrelDirectUpdates::startFrom(folder, ::getuid());
      log.flush();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the start did not return";
    const auto read = [](const std::string& path) {
      std::ifstream in(path);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    return {read(written), read(logged)};
  }

  std::string root;
};

TEST_F(AmbrelDirectUpdatesTest, AValidPluginIsStartedOnceOnTheMainThread) {
  install(TOLVANE_UPDATER_STARTING);
  const Run run = loadIn(plugins(), ::getuid());
  EXPECT_EQ(run.outcome, Outcome::started);
  EXPECT_EQ(run.starts, 1);
  EXPECT_TRUE(run.onMainThread);
  EXPECT_EQ(run.logLines, 0);
}

TEST_F(AmbrelDirectUpdatesTest, MissingBrokenAndSilentPluginsStartNothing) {
  EXPECT_EQ(load(), Outcome::missing);
  EXPECT_EQ(loadIn(root + "/nowhere", ::getuid()).outcome, Outcome::missing);
  EXPECT_EQ(loadIn("relative/plugins", ::getuid()).outcome, Outcome::missing);

  std::ofstream(target()) << "\x7f" "ELF but nothing more";
  ::chmod(target().c_str(), 0644);
  Run run = loadIn(plugins(), ::getuid());
  EXPECT_EQ(run.outcome, Outcome::failedToLoad);
  EXPECT_EQ(run.logLines, 1);  // exactly the failed-to-load line

  install(TOLVANE_UPDATER_SILENT);
  run = loadIn(plugins(), ::getuid());
  EXPECT_EQ(run.outcome, Outcome::noEntryPoint);
  EXPECT_EQ(run.logLines, 0);
  EXPECT_EQ(run.starts, 0);
}

TEST_F(AmbrelDirectUpdatesTest, WritableFoldersOrFilesAndSymlinksAreRefused) {
  install(TOLVANE_UPDATER_STARTING);
  ::chmod(plugins().c_str(), 0775);
  EXPECT_EQ(load(), Outcome::refused);
  ::chmod(plugins().c_str(), 0755);
  ::chmod(root.c_str(), 0757);
  EXPECT_EQ(load(), Outcome::refused);
  ::chmod(root.c_str(), 0755);
  ::chmod(target().c_str(), 0664);
  EXPECT_EQ(load(), Outcome::refused);
  ::chmod(target().c_str(), 0644);

  // A link in place of the file, or of a folder on the way.
  fs::rename(target(), root + "/real.so");
  fs::create_symlink(root + "/real.so", target());
  EXPECT_EQ(load(), Outcome::refused);
  fs::create_symlink(plugins(), root + "/linked");
  fs::remove(target());
  fs::rename(root + "/real.so", target());
  EXPECT_EQ(loadIn(root + "/linked", ::getuid()).outcome, Outcome::refused);
  EXPECT_EQ(load(), Outcome::started);  // the same file where it belongs
  // Files of a user other than root and the executable's owner.
  if (::getuid() != 0) {
    EXPECT_EQ(loadIn(plugins(), ::getuid() + 1).outcome, Outcome::refused);
  }
}

// Anything but a regular file in the plug-in's place is refused at once: a
// FIFO would block the launch on its open.
TEST_F(AmbrelDirectUpdatesTest, AFifoOrAFolderInThePluginsPlaceIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(target().c_str(), 0644), 0);
  EXPECT_EQ(load(), Outcome::refused);
  fs::remove(target());
  fs::create_directory(target());
  ::chmod(target().c_str(), 0755);
  EXPECT_EQ(load(), Outcome::refused);
}

// A missing plug-in is the normal case: it is told in the program's log as
// information, and nothing reaches standard error.
TEST_F(AmbrelDirectUpdatesTest, AMissingPluginIsLoggedAsInformationUnderItsCategoryAndNotOnStandardError) {
  const Written written = startIn(plugins());
  EXPECT_EQ(written.stderrText, "");
  EXPECT_EQ(written.logText, "4 " + std::string(AmbrelSettings::logSubsystem) +
                                 "[updates] AmbrelUpdater.bundle missing: no automatic updates\n");
}

// A refusal is a tampering signal, not an absence: the log says which it was
// and why, under the loader's own category.
TEST_F(AmbrelDirectUpdatesTest, ARefusedPluginIsLoggedAsRefusedWithItsReason) {
  const struct {
    const char* name;
    std::function<void()> plant;
    std::string line;
  } cases[] = {
      {"written by others", [&] { install(TOLVANE_UPDATER_STARTING); ::chmod(target().c_str(), 0666); },
       "AmbrelUpdater.bundle refused: " + target() + " may be written by others; no automatic updates"},
      {"a FIFO", [&] { ::mkfifo(target().c_str(), 0644); },
       "AmbrelUpdater.bundle refused: " + target() + " is not a regular file; no automatic updates"},
      {"a link", [&] { fs::create_symlink(TOLVANE_UPDATER_STARTING, target()); },
       "AmbrelUpdater.bundle refused: " + target() + " is a link; no automatic updates"},
      {"a folder others may write", [&] { install(TOLVANE_UPDATER_STARTING); ::chmod(plugins().c_str(), 0777); },
       "AmbrelUpdater.bundle refused: " + plugins() + " may be written by others; no automatic updates"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(target());
    ::chmod(plugins().c_str(), 0755);
    c.plant();
    EXPECT_EQ(startIn(plugins()).stderrText,
              std::string(AmbrelSettings::logSubsystem) + "[updates] error: " + c.line + "\n");
  }
  ::chmod(plugins().c_str(), 0755);
}

TEST(AmbrelDirectUpdatesRuleTest, AFolderOthersMayWriteIsRefusedUnlessItIsRootsStickyFolderAboveThePlugin) {
  constexpr unsigned kOwner = 1000, kOther = 1001;
  struct Case {
    unsigned folderOwner;
    unsigned mode;
    bool pluginFolder;
    bool trusted;
  } const cases[] = {
      {0, 0755, false, true},        {kOwner, 0755, false, true},  {kOwner, 0700, true, true},
      {0, 01777, false, true},       // /tmp: nobody renames what another user owns in it
      {0, 01775, false, true},       {0, 01777, true, false},      // the plug-in's own folder is never shared
      {0, 0777, false, false},       {0, 0775, false, false},      {0, 0757, true, false},
      {kOwner, 01777, false, false}, {kOwner, 0775, true, false},  // only root's sticky folders
      {kOther, 0755, false, false},  {kOther, 01777, false, false}, {kOther, 0775, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AmbrelDirectUpdates::folderTrusted(c.folderOwner, S_IFDIR | c.mode, kOwner, c.pluginFolder), c.trusted)
        << "owner " << c.folderOwner << " mode " << std::oct << c.mode << (c.pluginFolder ? " plug-in folder" : "");
  }
}

TEST(AmbrelDirectUpdatesStartTest, OnlyTheFirstCallOfARunActsAndAMissingPluginIsLoggedOnce) {
  ASSERT_FALSE(fs::exists(AmbrelDirectUpdates::pluginFolder() + "/AmbrelUpdater.so"));
  accounttest::LogCapture log;
  AmbrelDirectUpdates::start();
  AmbrelDirectUpdates::start();
  EXPECT_EQ(log.lines, std::vector<std::string>{"AmbrelUpdater.bundle missing: no automatic updates"});
}

}  // namespace
