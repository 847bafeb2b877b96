/*
 * Checks the atomic file writes against a real folder: which mode the file ends up with, what
 * remains after a failure, and who wins when several writers want one name. The tests change
 * process-wide settings such as the umask, the file-size limit and a signal's handling, and put
 * them back afterwards. Leftovers are found by listing the folder, which shows hidden temporary
 * files as well.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/base/FileManager.h"
#include "tests/support/TestFolders.h"

namespace {
namespace fs = std::filesystem;

// The mask drops the file type and keeps the permission and special bits. If stat fails, the
// zeroed struct makes the result 0.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// The listing holds a descriptor itself and counts it, so the number is only good for comparing
// two calls.
int openDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(FileManagerTest, AnAtomicWriteKeepsTheOldModeAndANewFileFollowsTheUmask) {
  const std::string folder = testsupport::makeTempFolder("modes");
  const std::string path = folder + "/kept.plist";
  ASSERT_TRUE(base::writeFileAtomically(path, "one"));
  ::chmod(path.c_str(), 0600);
  ASSERT_TRUE(base::writeFileAtomically(path, "two"));
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(testsupport::readTextFile(path), "two");

  const mode_t saved = ::umask(027);
  EXPECT_EQ(base::currentUmask(), 027u);
  ASSERT_TRUE(base::writeFileAtomically(folder + "/new.plist", "x"));
  ::umask(002);
  ASSERT_TRUE(base::writeFileAtomically(folder + "/shared.plist", "x"));
  ::umask(saved);
  // A new file starts from 0666 less the umask: 0666 without 027 is 0640, and without 002 it is
  // 0664.
  EXPECT_EQ(modeOf(folder + "/new.plist"), 0640u);
  EXPECT_EQ(modeOf(folder + "/shared.plist"), 0664u);
}

TEST(FileManagerTest, AFailedAtomicWriteClosesItsFileAndLeavesNothingBehind) {
  const std::string folder = testsupport::makeTempFolder("failing");
  // A rename over a folder that holds something fails.
  testsupport::writeTextFile(folder + "/busy/inside", "x");
  // A write past the file-size limit fails.
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, SIG_IGN);
  const int before = openDescriptors();
  // Repeated so that even one descriptor lost per failure would show clearly in the count
  // afterwards.
  for (int i = 0; i < 20; ++i) {
    std::string error;
    EXPECT_FALSE(base::writeFileAtomically(folder + "/busy", "bytes", &error));
    EXPECT_FALSE(error.empty());
    struct rlimit small = saved;
    // The text is 20 bytes long, so it passes this limit. With SIGXFSZ ignored the write then
    // returns an error instead of ending the process. Only the soft limit is lowered, which lets
    // it be raised again without privileges.
    small.rlim_cur = 4;
    ::setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_FALSE(base::writeFileAtomically(folder + "/large", "more than four bytes", &error));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_NE(error.find("large"), std::string::npos) << error;
  }
  ::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(openDescriptors(), before);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"busy"});
}

TEST(FileManagerTest, AWriteOfANewFileNeverReplacesOneEvenWhenWritersRace) {
  const std::string folder = testsupport::makeTempFolder("new-files");
  const std::string path = folder + "/take.midi";
  testsupport::writeTextFile(path, "older take");
  bool exists = false;
  std::string error;
  EXPECT_FALSE(base::writeNewFileAtomically(path, "newer take", &exists, &error));
  // Tells a name already taken apart from other failures, which also return false.
  EXPECT_TRUE(exists);
  EXPECT_EQ(testsupport::readTextFile(path), "older take");

  // Eight writers at once for one free name: exactly one gets it, whole.
  const std::string free = folder + "/free.midi";
  std::atomic<int> won{0}, refused{0};
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([&, i] {
      bool taken = false;
      if (base::writeNewFileAtomically(free, "writer " + std::to_string(i), &taken)) ++won;
      else if (taken) ++refused;
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(refused.load(), 7);
  // A match at position 0 means the text starts with "writer "; which of the eight wins is left
  // open.
  EXPECT_EQ(testsupport::readTextFile(free).rfind("writer ", 0), 0u);

  // Nothing else is left in the folder, hidden temporary files included.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  // Directory order is unspecified, so the names are sorted before comparing.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"free.midi", "take.midi"}));
}

}  // namespace
