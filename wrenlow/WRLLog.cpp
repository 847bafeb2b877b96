/*
 * Formats messages, filters them by level and sends each kept line to stderr, the optional disk
 * file and the observer. Log_varlog and Log_text both end in write, which does the output under
 * mutex_. Posted errors are logged first, then go to the presenter through the main queue, or wait
 * in held_ until setErrorPresenter installs one. The folder opener and the presenter are copied
 * out and called without the lock.
 */
#include "wrenlow/WRLLog.h"

#include <time.h>

#include <cstdarg>
#include <vector>

#include "platform/base/Diagnostics.h"
#include "platform/base/FileManager.h"
#include "platform/base/Folders.h"
#include "platform/base/MainQueue.h"

namespace {

std::string vformat(const char* format, va_list args) {
  // Measuring uses up a va_list, so the first pass runs on a copy. For "%d" with 42 it returns 2,
  // the buffer gets 3 bytes to fit the terminator, and the string keeps 2. An empty result or a
  // format error gives an empty string.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::vector<char> buf(static_cast<std::size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), format, args);
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

std::string timestamp() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  char out[64];
  // Whole milliseconds, cut rather than rounded: 7,999,999 ns prints as .007.
  std::snprintf(out, sizeof out, "%s.%03ld", buf, ts.tv_nsec / 1000000);
  return out;
}

}  // namespace

WRLLog& WRLLog::shared() {
  static WRLLog* log = [] {
    auto* made = new WRLLog;  // used until the process ends, even from static teardown
    // What the base layer reports (tasks that threw, thread scheduling) joins this log.
    base::setDiagnosticSink([made](int level, const std::string& text) { made->Log_text(level, text); });
    return made;
  }();
  return *log;
}

void WRLLog::InitializeLog(const std::string& name) {
  std::lock_guard lock(mutex_);
  name_ = name;
}

void WRLLog::setLoglevel(int level) {
  std::lock_guard lock(mutex_);
  level_ = level;
}

int WRLLog::loglevel() const {
  std::lock_guard lock(mutex_);
  return level_;
}

void WRLLog::Log_varlog(int level, const char* format, ...) {
  if (level > loglevel()) return;
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  write(level, text);
}

void WRLLog::Log_text(int level, const std::string& text) {
  if (level > loglevel()) return;
  write(level, text);
}

void WRLLog::write(int level, const std::string& text) {
  std::lock_guard lock(mutex_);
  // Checked again under the lock, because setLoglevel may have run since the caller's own test.
  if (level > level_) return;
  const std::string line = timestamp() + " " + name_ + "[" + std::to_string(level) + "] " + text;
  std::fprintf(stderr, "%s\n", line.c_str());
  if (disk_) {
    std::fprintf(disk_, "%s\n", line.c_str());
    std::fflush(disk_);
  }
  // mutex_ is still held here, so an observer that logs or changes a setting of this log would
  // deadlock.
  if (observer_) observer_(level, line);
}

bool WRLLog::wl_enable_disk_logs(const std::string& folder) {
  std::lock_guard lock(mutex_);
  // The old file closes first, so a failure below leaves disk logging off.
  if (disk_) {
    std::fclose(disk_);
    disk_ = nullptr;
  }
  if (!base::createDirectory(folder, true)) return false;
  diskFolder_ = folder;
  diskPath_ = base::appendPathComponent(folder, name_ + ".log");
  disk_ = std::fopen(diskPath_.c_str(), "a");
  return disk_ != nullptr;
}

std::string WRLLog::diskLogPath() const {
  std::lock_guard lock(mutex_);
  return diskPath_;
}

void WRLLog::wl_show_disk_logs() {
  std::function<void(const std::string&)> opener;
  std::string folder;
  {
    // The lock ends with this block because Log_varlog below takes it again.
    std::lock_guard lock(mutex_);
    opener = opener_;
    folder = diskFolder_;
  }
  if (opener && !folder.empty()) opener(folder);
  else Log_varlog(4, "logs are in %s", folder.c_str());
}

void WRLLog::setFolderOpener(std::function<void(const std::string&)> opener) {
  std::lock_guard lock(mutex_);
  opener_ = std::move(opener);
}

WRLError WRLLog::wl_error_desc(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WRLError error;
  error.level = level;
  error.domain = "WRLLog";
  error.message = vformat(format, args);
  va_end(args);
  return error;
}

void WRLLog::wl_post_error(const WRLError& error) { wl_post_error_window_completionHandler(error, nullptr, nullptr); }

void WRLLog::wl_post_error_window_completionHandler(const WRLError& error, void* window,
                                                    std::function<void()> completion) {
  Log_text(error.level, error.message);
  ErrorPresenter presenter;
  {
    std::lock_guard lock(mutex_);
    presenter = presenter_;
  }
  if (!presenter) {
    // Errors of the start-up, before the interface exists, are shown once it does.
    {
      std::lock_guard lock(mutex_);
      // Once 16 errors are held, later ones are only logged.
      if (held_.size() < kMaxHeldErrors) held_.push_back(error);
    }
    // A held error's completion is queued now, not when the error is shown, which is why
    // setErrorPresenter passes an empty one.
    if (completion) base::MainQueue::shared().async(std::move(completion));
    return;
  }
  // Queued, never waited for: a sheet may stay open for a long time.
  base::MainQueue::shared().async([presenter, error, window, completion = std::move(completion)] {
    presenter(error, window, completion);
  });
}

void WRLLog::setErrorPresenter(ErrorPresenter presenter) {
  std::vector<WRLError> held;
  {
    std::lock_guard lock(mutex_);
    presenter_ = presenter;
    // Swapping empties held_, so each error is queued once, in posting order; a null presenter
    // leaves them waiting.
    if (presenter_) held.swap(held_);
  }
  for (const auto& error : held)
    base::MainQueue::shared().async([presenter, error] { presenter(error, nullptr, {}); });
}

void WRLLog::setLineObserver(std::function<void(int, const std::string&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}
