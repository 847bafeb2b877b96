#include "AmbrelAccount/AmbrelRefreshLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "AmbrelAccount/AmbrelAfter.h"
#include "AmbrelAccount/AmbrelLog.h"
#include "platform/base/Folders.h"
#include "platform/base/MainQueue.h"

namespace {

constexpr char kLockName[] = "ambrelmusic-account-refresh.lock";
constexpr char kGuardName[] = "ambrelmusic-account-refresh.guard";

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string readSmall(int fd) {
  char buffer[128];
  std::string text;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > 1024) break;
  }
  return text;
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string AmbrelRefreshLock::standardFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') return runtime;
  const char* state = std::getenv("XDG_STATE_HOME");
  const std::string base = state && state[0] == '/' ? std::string(state)
                                                      : base::appendPathComponent(base::homeFolder(), ".local/state");
  return base::appendPathComponent(base, "ambrelmusic");
}

AmbrelRefreshLock::AmbrelRefreshLock(std::string folder) : folder_(std::move(folder)) {}

AmbrelRefreshLock::~AmbrelRefreshLock() { release(); }

std::string AmbrelRefreshLock::path() const { return base::appendPathComponent(folder_, kLockName); }

double AmbrelRefreshLock::now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string AmbrelRefreshLock::timeText(double seconds) {
  char buffer[400];  // fixed notation of any double fits
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  if (text.find_first_of(".n") == std::string::npos) text += ".0";
  return text;
}

std::optional<double> AmbrelRefreshLock::parseTime(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

int AmbrelRefreshLock::openGuard() const {
  ::mkdir(folder_.c_str(), 0700);
  return ::open(base::appendPathComponent(folder_, kGuardName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                0600);
}

AmbrelRefreshLock::Attempt AmbrelRefreshLock::tryOnce(double nowSeconds) {
  if (owned_) return Attempt::acquired;
  ::mkdir(folder_.c_str(), 0700);
  const std::string lockPath = path();
  {
    Descriptor fd(::open(lockPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() >= 0) {
      struct stat info {};
      ::fstat(fd.get(), &info);
      device_ = info.st_dev;
      inode_ = info.st_ino;
      owned_ = true;
      // A waiter that reads the file before the time is in sees no number and waits.
      writeAll(fd.get(), timeText(nowSeconds));
      return Attempt::acquired;
    }
    if (errno != EEXIST) {
      AmbrelLog::write(AmbrelLog::Level::Error,
                       "Refresh lock could not be created: errno " + std::to_string(errno));
      return Attempt::unavailable;
    }
  }
  // Held. Only a breaker holding the guard may judge and remove it, so the file
  // removed below is the one read: nobody else can remove it in between, and a
  // new lock cannot appear while it stands.
  Descriptor guard(openGuard());
  if (guard.get() < 0 || ::flock(guard.get(), LOCK_EX | LOCK_NB) != 0) return Attempt::held;
  Descriptor held(::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (held.get() < 0) return errno == ENOENT ? Attempt::broken : Attempt::held;
  const auto taken = parseTime(readSmall(held.get()));
  // Stale either way: a time far ahead means the clock stepped back since, or
  // a time that was never true; either would hold renewals for ever.
  if (!taken || !(std::abs(nowSeconds - *taken) > kStaleSeconds)) return Attempt::held;
  struct stat opened {};
  struct stat named {};
  if (::fstat(held.get(), &opened) != 0 || ::lstat(lockPath.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
      opened.st_dev != named.st_dev) {
    return Attempt::held;
  }
  ::unlink(lockPath.c_str());
  return Attempt::broken;
}

void AmbrelRefreshLock::release() {
  if (!owned_) return;
  owned_ = false;
  releaseWhenGuardFree(folder_, device_, inode_, kReleaseAttempts);
}

void AmbrelRefreshLock::releaseWhenGuardFree(const std::string& folder, dev_t device, ino_t inode, int attemptsLeft) {
  AmbrelRefreshLock probe(folder);
  Descriptor guard(probe.openGuard());
  // A breaker holds the guard for a few system calls, but another program may
  // hold it for as long as it likes: try again later instead of waiting, and in
  // the end leave the lock to turn stale.
  if (guard.get() >= 0 && ::flock(guard.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK && attemptsLeft > 1)
      ambrelAfter(kReleasePause, [folder, device, inode, attemptsLeft] {
        releaseWhenGuardFree(folder, device, inode, attemptsLeft - 1);
      });
    return;
  }
  struct stat named {};
  // A lock that was broken while this program took too long is another's now.
  if (::lstat(probe.path().c_str(), &named) == 0 && named.st_dev == device && named.st_ino == inode) {
    ::unlink(probe.path().c_str());
  }
}

void AmbrelRefreshLock::acquire(std::shared_ptr<AmbrelRefreshLock> lock, std::chrono::milliseconds pause,
                                std::function<void(Outcome)> done) {
  struct Run {
    std::shared_ptr<AmbrelRefreshLock> lock;
    std::chrono::milliseconds pause;
    std::function<void(Outcome)> done;
    int attempt = 0;
  };
  auto run = std::make_shared<Run>(Run{std::move(lock), pause, std::move(done)});
  auto step = std::make_shared<std::function<void()>>();
  *step = [run, weakStep = std::weak_ptr<std::function<void()>>(step)] {
    for (;;) {
      const Attempt attempt = run->lock->tryOnce(now());
      if (attempt == Attempt::acquired) return run->done(Outcome::acquired);
      if (attempt == Attempt::unavailable) return run->done(Outcome::unavailable);
      if (run->attempt == kAttempts - 1) {
        AmbrelLog::write(AmbrelLog::Level::Error, "Refresh lock still held by another program; renewal given up");
        return run->done(Outcome::timedOut);
      }
      ++run->attempt;
      if (attempt == Attempt::broken) continue;
      auto again = weakStep.lock();
      ambrelAfter(run->pause, [again] { (*again)(); });
      return;
    }
  };
  // The step keeps itself alive through the pending timer only.
  auto first = step;
  base::MainQueue::shared().async([first] { (*first)(); });
}
