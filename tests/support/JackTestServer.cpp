#include "tests/support/JackTestServer.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/JackServerTurn.h"
#include "tests/support/ScopedEnv.h"

namespace testsupport {
namespace {

// Loaded machines running the whole suite take a while to start a server.
constexpr auto kStartTime = std::chrono::seconds(30);
constexpr auto kStopTime = std::chrono::seconds(10);

void quiet(const char*) {}

}  // namespace

bool JackTestServer::serverAnswers() const {
  const std::string command = "jack_wait -s " + name_ + " -c 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return false;
  char answer[32] = {};
  const bool read = std::fgets(answer, sizeof answer, pipe) != nullptr;
  ::pclose(pipe);
  return read && std::string(answer) == "running\n";
}

JackTestServer::JackTestServer() : JackTestServer(Options{}) {}

JackTestServer::JackTestServer(Options options)
    : options_(options), turn_(std::make_unique<JackServerTurn>()) {
  const char* tmp = ::getenv("TMPDIR");
  logPath_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolvane-jackd-" + std::to_string(::getpid()) + ".log";
  started_ = turn_->held() && launchUnderAFreeName();
}

bool JackTestServer::launchUnderAFreeName() {
  for (const char* name : JackServerTurn::kServerNames) {
    name_ = name;
    env_.reset();
    env_ = std::make_unique<ScopedEnv>("JACK_DEFAULT_SERVER", name_.c_str());
    ::truncate(logPath_.c_str(), 0);
    if (launch()) return true;
    // The registry holds the name for a process id in use: try the next one.
    std::ifstream in(logPath_);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (log.find("server already active") == std::string::npos) return false;
  }
  return false;
}

JackTestServer::~JackTestServer() {
  stop();
  ::unlink(logPath_.c_str());
  // What the server and its clients left in /dev/shm under this server's name
  // (clients of a server that went first keep their semaphores).
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
    const std::string file = entry.path().filename().string();
    if (!name_.empty() && file.find("_" + name_ + "_") != std::string::npos) std::filesystem::remove(entry.path(), error);
  }
  turn_.reset();
}

bool JackTestServer::launch() {
  jack_set_error_function(quiet);
  jack_set_info_function(quiet);
  const std::string rate = std::to_string(static_cast<int>(options_.sampleRate));
  const std::string period = std::to_string(options_.periodFrames);
  const std::string ports = std::to_string(options_.playbackPorts);
  pid_ = ::fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // SIGTERM, so that it leaves the machine's server registry as it ends
    // (one killed outright keeps its place there for good).
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int log = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log >= 0) {
      ::dup2(log, 1);
      ::dup2(log, 2);
    }
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    // A desktop's server runs ahead of other programs; on a machine loaded by
    // whole test suites an ordinary one answered its clients too late.
    ::setpriority(PRIO_PROCESS, 0, -15);
    ::execlp("jackd", "jackd", "-n", name_.c_str(), "--no-realtime", "-d", "dummy", "-r", rate.c_str(), "-p",
             period.c_str(), "-P", ports.c_str(), "-C", "0", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + kStartTime;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    // Asked from a process of its own: a client opened here would let libjack
    // free the clients of the test's process that a server stopped before
    // left open (it frees those at the next open).
    if (serverAnswers()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string JackTestServer::failure() const {
  if (!turn_->held())
    return "no turn for a JACK test server: another test held it for " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(JackServerTurn::kWait).count()) + " s";
  std::ifstream in(logPath_);
  std::stringstream text;
  text << "jackd " << name_ << " did not start:\n" << in.rdbuf();
  return text.str();
}

void JackTestServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kStopTime;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  started_ = false;
}

bool JackTestServer::restart() {
  stop();
  started_ = launch();
  return started_;
}

}  // namespace testsupport
