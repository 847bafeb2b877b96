// The run command on a copy of the repository's scripts, with stand-ins for
// dpkg-query, apt-get, cmake and the application that write down how they
// were called: a run where nothing changed asks dpkg once and configures nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestFolders.h"

namespace {
namespace fs = std::filesystem;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class RunScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testsupport::makeTempFolder("run");
    repo = root + "/repo";
    tools = root + "/tools";
    fs::create_directories(repo);
    fs::copy(TOLVANE_SOURCE_DIR "/scripts", repo + "/scripts", fs::copy_options::recursive);
    fs::copy(TOLVANE_SOURCE_DIR "/resources", repo + "/resources", fs::copy_options::recursive);
    // dpkg-query answers every package as installed but those in MISSING.
    tool("dpkg-query",
         "shift 2\n"
         "for p in \"$@\"; do case \" $MISSING \" in *\" $p \"*) echo \"$p deinstall ok config-files\" ;;"
         " *) echo \"$p install ok installed\" ;; esac; done");
    tool("apt-get", "");
    tool("dpkg-divert", "");
    tool("sudo", "exec \"$@\"");
    // cmake: a configure writes the cache; a build makes a stand-in application.
    tool("cmake",
         "case \"$*\" in *--build*) mkdir -p build/app; printf '#!/bin/sh\\necho \"$0 $*\" >>\"%s/calls\"\\n' "
         "\"$LOG\" >build/app/tolvane; chmod +x build/app/tolvane ;;"
         " *-B\\ build*) mkdir -p build; touch build/CMakeCache.txt ;; esac");
  }

  void tool(const std::string& name, const std::string& body) {
    testsupport::writeTextFile(tools + "/" + name,
                               "#!/bin/bash\necho \"" + name + " $*\" >>\"$LOG/calls\"\n" + body + "\n");
    fs::permissions(tools + "/" + name, fs::perms::owner_all);
  }

  // The calls one run made, with its exit status first.
  std::vector<std::string> run(const std::string& script, const std::string& missing = "") {
    fs::remove(root + "/calls");
    const std::string command = "cd " + repo + " && env PATH=" + tools + ":$PATH LOG=" + root + " MISSING='" + missing +
                                "' XDG_DATA_HOME=" + root + "/data bash " + script + " --song >" + root +
                                "/out.txt 2>&1";
    const int status = std::system(command.c_str());
    std::vector<std::string> out{"status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1)};
    for (const auto& line : lines(testsupport::readTextFile(root + "/calls"))) {
      const std::string name = line.substr(0, line.find(' '));
      if (name == "sudo") continue;  // not called as root; what it runs is written down anyway
      out.push_back(name == "dpkg-query" ? name : line);
    }
    return out;
  }

  std::string root, repo, tools;
};

TEST_F(RunScriptTest, ARunWhereNothingChangedAsksDpkgOnceAndOnlyBuilds) {
  const std::string app = "build/app/tolvane";
  const std::string configure = "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo";
  auto calls = run("scripts/run.sh");
  ASSERT_GE(calls.size(), 4u) << testsupport::readTextFile(root + "/out.txt");
  // The first run configures the build folder.
  EXPECT_EQ(calls[0], "status 0") << testsupport::readTextFile(root + "/out.txt");
  EXPECT_EQ(calls[1], "dpkg-query");
  EXPECT_EQ(calls[2], configure);
  EXPECT_EQ(calls[3].rfind("cmake --build build ", 0), 0u) << calls[3];
  EXPECT_TRUE(calls.back().ends_with(app + " --song")) << calls.back();

  // The next one, with everything installed and configured, only builds and starts.
  calls = run("scripts/run.sh");
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1], "dpkg-query");
  EXPECT_EQ(calls[2].rfind("cmake --build build ", 0), 0u) << calls[2];
  EXPECT_TRUE(calls[3].ends_with(app + " --song")) << calls[3];

  // A build folder without its cache is configured again.
  fs::remove(repo + "/build/CMakeCache.txt");
  calls = run("scripts/run.sh");
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[2], configure);
}

TEST_F(RunScriptTest, SetupInstallsOnlyWhatIsMissing) {
  EXPECT_EQ(run("scripts/setup.sh"), (std::vector<std::string>{"status 0", "dpkg-query"}));
  const auto calls = run("scripts/setup.sh", "xvfb cmake");
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0], "status 0");
  EXPECT_EQ(calls[2], "apt-get update -qq");
  EXPECT_EQ(calls[3], "apt-get install -y -qq --no-install-recommends cmake xvfb");
}

}  // namespace
