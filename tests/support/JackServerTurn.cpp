#include "tests/support/JackServerTurn.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {
namespace {

constexpr char kLockPath[] = "/tmp/tolvane-jack-test-server.lock";
constexpr auto kRetry = std::chrono::milliseconds(20);
constexpr auto kEndTime = std::chrono::seconds(10);

// Whether `pid` is a test server (and not a process that took its id since).
bool isTestServer(pid_t pid) {
  // Read with plain calls: the process may end while it is read.
  std::string cmdline;
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[512];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && cmdline.size() < 4096;) cmdline.append(buffer, std::size_t(n));
  ::close(fd);
  if (cmdline.rfind(std::string("jackd") + '\0', 0) != 0) return false;
  for (const char* name : JackServerTurn::kServerNames)
    if (cmdline.find(std::string("\0-n\0", 4) + name + '\0') != std::string::npos) return true;
  return false;
}

}  // namespace

JackServerTurn::JackServerTurn() {
  fd_ = ::open(kLockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return;
  ::fchmod(fd_, 0666);  // whoever made it, every user's tests take turns
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(kRetry);
  }
  held_ = true;
  endLeftOverServers();
}

JackServerTurn::~JackServerTurn() {
  if (fd_ >= 0) ::close(fd_);  // frees the turn
}

void JackServerTurn::endLeftOverServers() {
  // Their tests died before stopping them (an ending SIGTERM may still be at work).
  std::vector<pid_t> left;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (pid > 0 && *end == '\0' && isTestServer(static_cast<pid_t>(pid))) left.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
  }
  for (const pid_t pid : left) ::kill(pid, SIGKILL);
  // Until each id is gone: jackd takes a name whose holder's id is in use, even by a zombie, as taken.
  const auto deadline = std::chrono::steady_clock::now() + kEndTime;
  for (const pid_t pid : left)
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kRetry);
}

}  // namespace testsupport
