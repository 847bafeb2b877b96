#pragma once
// The token-renewal lock that all of the maker's programs of one user share: a
// file created exclusively (mode 0600, no symlink followed) that holds the time
// it was taken, in seconds since 1970. A lock older than 60 seconds belongs to a
// program that crashed or hung and may be broken; so does one dated more than
// 60 seconds ahead. Breaking and releasing happen
// under an advisory lock on a guard file beside it, so a lock is only removed
// while it is exactly the file that was judged stale, or the owner's own.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

class AmbrelRefreshLock {
 public:
  enum class Outcome { acquired, timedOut, unavailable };
  enum class Attempt { acquired, held, broken, unavailable };

  static constexpr double kStaleSeconds = 60;
  static constexpr int kAttempts = 150;
  static constexpr int kReleaseAttempts = 100;
  static constexpr std::chrono::milliseconds kReleasePause{20};

  // $XDG_RUNTIME_DIR, else the maker's folder in the user's state folder.
  static std::string standardFolder();

  explicit AmbrelRefreshLock(std::string folder);
  ~AmbrelRefreshLock();
  AmbrelRefreshLock(const AmbrelRefreshLock&) = delete;
  AmbrelRefreshLock& operator=(const AmbrelRefreshLock&) = delete;

  std::string path() const;
  // One try, `now` in seconds since 1970: takes a free lock, breaks a stale one
  // (the caller then tries again at once), or finds it held.
  Attempt tryOnce(double now);
  // Removes the lock when this object took it and it is still its own. Never
  // waits: while another program holds the guard, the removal is tried again
  // on the main queue, for a while, even after this object is gone.
  void release();
  bool owned() const { return owned_; }

  // Tries up to kAttempts times, pausing `pause` between tries on the main
  // queue (never blocking it), and reports on the main queue.
  static void acquire(std::shared_ptr<AmbrelRefreshLock> lock, std::chrono::milliseconds pause,
                      std::function<void(Outcome)> done);

  // The time as the lock holds it: the shortest decimal that reads back, with a point.
  static std::string timeText(double seconds);
  static std::optional<double> parseTime(const std::string& text);
  static double now();

 private:
  int openGuard() const;
  static void releaseWhenGuardFree(const std::string& folder, dev_t device, ino_t inode, int attemptsLeft);
  std::string folder_;
  bool owned_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};
