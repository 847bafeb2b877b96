#pragma once
// The shared log: levels 1 (exception caught during event dispatch), 2 (error),
// 3 (refused start or stop), 4 (information), 5 (detail). A message is kept when
// its level is at or below the log level. Safe from any thread except the audio
// render thread, which never logs.

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct WRLError {
  int level = 2;
  std::string domain;
  int code = 0;
  std::string message;
};

class WRLLog {
 public:
  // Where posted errors go once the interface exists (a sheet, a dialog). Runs
  // on the main queue; `window` is the window to attach to, or null.
  using ErrorPresenter = std::function<void(const WRLError&, void* window, std::function<void()> completion)>;

  static WRLLog& shared();

  void InitializeLog(const std::string& name);
  void setLoglevel(int level);
  int loglevel() const;

  // printf-style message at a level.
  void Log_varlog(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Log_text(int level, const std::string& text);

  // Also writes every kept message to "<name>.log" in the folder (appended).
  bool wl_enable_disk_logs(const std::string& folder);
  std::string diskLogPath() const;
  // Opens the disk-log folder through the installed opener; without one, logs its path.
  void wl_show_disk_logs();
  void setFolderOpener(std::function<void(const std::string&)> opener);

  // An error object carrying a level; its message is the formatted text.
  WRLError wl_error_desc(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Logs the error at its level and hands it to the presenter on the main queue.
  // Never blocks. Without a presenter yet (start-up), the error is held and
  // shown, on its own, once a presenter is installed.
  void wl_post_error(const WRLError& error);
  void wl_post_error_window_completionHandler(const WRLError& error, void* window, std::function<void()> completion);
  void setErrorPresenter(ErrorPresenter presenter);

  // Receives every kept line (tests, the support report). Called under the log's lock.
  void setLineObserver(std::function<void(int level, const std::string& line)> observer);

 private:
  WRLLog() = default;
  void write(int level, const std::string& text);

  mutable std::mutex mutex_;
  std::string name_ = "Tolvane";
  int level_ = 3;
  std::FILE* disk_ = nullptr;
  std::string diskPath_;
  std::string diskFolder_;
  ErrorPresenter presenter_;
  static constexpr std::size_t kMaxHeldErrors = 16;
  std::vector<WRLError> held_;
  std::function<void(const std::string&)> opener_;
  std::function<void(int, const std::string&)> observer_;
};
