// Every test process gets its own HOME and XDG folders, so no test reads or
// writes the real user's files and tests never see each other's leftovers.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace testsupport {
std::string& rootStorage();
}

namespace {

void pointFoldersAt(const std::string& root) {
  const std::pair<const char*, const char*> vars[] = {
      {"HOME", "home"},
      {"XDG_CONFIG_HOME", "home/.config"},
      {"XDG_DATA_HOME", "home/.local/share"},
      {"XDG_CACHE_HOME", "home/.cache"},
      {"XDG_STATE_HOME", "home/.local/state"},
      {"XDG_MUSIC_DIR", "home/Music"},
      {"XDG_RUNTIME_DIR", "runtime"},
  };
  for (const auto& [name, sub] : vars) {
    const std::string path = root + "/" + sub;
    std::filesystem::create_directories(path);
    setenv(name, path.c_str(), 1);
  }
  chmod((root + "/runtime").c_str(), 0700);
  setenv("XDG_DATA_DIRS", (root + "/share").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (root + "/etc").c_str(), 1);
  // A fixed language, so texts compare the same on every machine.
  setenv("LANG", "C.UTF-8", 1);
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
}

class RemoveRoot : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(testsupport::rootStorage(), ec);
  }
};

}  // namespace

// Defined where the GL surface is linked in: its render threads end before
// the GL driver's exit handlers run.
extern "C" void tolvane_stop_rendering() __attribute__((weak));

int main(int argc, char** argv) {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/tolvane-test-XXXXXX";
  if (!mkdtemp(pattern.data())) return 2;
  testsupport::rootStorage() = pattern;
  pointFoldersAt(pattern);
  ::testing::InitGoogleTest(&argc, argv);
  if (!getenv("TOLVANE_KEEP_TEST_FOLDERS")) ::testing::AddGlobalTestEnvironment(new RemoveRoot);
  const int result = RUN_ALL_TESTS();
  if (tolvane_stop_rendering) tolvane_stop_rendering();
  return result;
}
