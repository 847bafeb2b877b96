#include "tests/support/TestFolders.h"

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

std::string makeTempFolder(const std::string& hint) {
  static std::atomic<int> counter{0};
  std::string path = testRoot() + "/" + hint + "-" + std::to_string(counter++);
  std::filesystem::create_directories(path);
  return path;
}

void writeTextFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace testsupport
