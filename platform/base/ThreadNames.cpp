#include "platform/base/ThreadNames.h"

#include <pthread.h>

#include <filesystem>
#include <fstream>

namespace base {

void nameCurrentThread(const char* name) { pthread_setname_np(pthread_self(), name); }

std::vector<std::string> threadNamesOfThisProcess() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // A thread that ended while the folder was read has no name left.
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

}  // namespace base
