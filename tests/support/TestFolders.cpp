/*
 * Gives a test process a private folder tree with an environment that points into it, and helpers
 * to make folders and to read and write files. makeHermeticRoot has to run before makeTempFolder,
 * because it stores the root path that new folders are built on; until then that path is an empty
 * string. The root and the environment belong to the whole process, so tests in it share them.
 */
#include "tests/support/TestFolders.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

std::string& rootStorage() {
  static std::string root;
  return root;
}

const std::string& testRoot() { return rootStorage(); }

bool makeHermeticRoot() {
  // mkdtemp replaces the six X's in place, so the string must be writable and holds the real
  // folder name afterwards.
  std::string root = std::filesystem::temp_directory_path().string() + "/tolvane-test-XXXXXX";
  if (!mkdtemp(root.data())) return false;
  rootStorage() = root;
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
  // The XDG base directory rules want the runtime folder open to its owner alone.
  chmod((root + "/runtime").c_str(), 0700);
  setenv("XDG_DATA_DIRS", (root + "/share").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (root + "/etc").c_str(), 1);
  // A fixed language, so texts compare the same on every machine.
  setenv("LANG", "C.UTF-8", 1);
  // These three would win over LANG for messages if the caller's shell had set them.
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  return true;
}

std::string makeTempFolder(const std::string& hint) {
  static std::atomic<int> counter{0};
  // The counter keeps names apart within the process: two calls with "tmp" give, say, tmp-0 and
  // tmp-1.
  std::string path = testRoot() + "/" + hint + "-" + std::to_string(counter++);
  std::filesystem::create_directories(path);
  return path;
}

void writeTextFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // A failed open leaves the stream in a failed state too, so this check also catches a path that
  // could not be opened.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace testsupport
