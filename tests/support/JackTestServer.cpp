#include "tests/support/JackTestServer.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/ScopedEnv.h"

namespace testsupport {
namespace {

// Loaded machines running the whole suite take a while to start a server.
constexpr auto kStartTime = std::chrono::seconds(30);
constexpr auto kStopTime = std::chrono::seconds(10);

void quiet(const char*) {}

std::string uniqueName() {
  static std::atomic<int> counter{0};
  return "tolvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

}  // namespace

JackTestServer::JackTestServer() : JackTestServer(Options{}) {}

JackTestServer::JackTestServer(Options options) : options_(options), name_(uniqueName()) {
  const char* tmp = ::getenv("TMPDIR");
  logPath_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name_ + ".log";
  env_ = std::make_unique<ScopedEnv>("JACK_DEFAULT_SERVER", name_.c_str());
  started_ = launch();
}

JackTestServer::~JackTestServer() {
  stop();
  ::unlink(logPath_.c_str());
  // What the server and its clients left in /dev/shm under this server's name
  // (clients of a server that went first keep their semaphores).
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
    const std::string file = entry.path().filename().string();
    if (file.find("_" + name_ + "_") != std::string::npos) std::filesystem::remove(entry.path(), error);
  }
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
    jack_status_t jackStatus{};
    if (jack_client_t* client =
            jack_client_open("probe", JackOptions(JackNoStartServer | JackServerName), &jackStatus, name_.c_str())) {
      jack_client_close(client);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string JackTestServer::failure() const {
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
