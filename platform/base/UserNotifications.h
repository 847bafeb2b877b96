#pragma once
// Desktop notifications: a title and a body. The real back end speaks the
// desktop's notification service over the session bus
// (org.freedesktop.Notifications); the recording back end keeps what was
// delivered, for tests. Bodies are plain text: desktops may read the body as
// markup, so the real back end escapes it. Any thread; delivery never blocks
// the caller (the bus call runs on a queue of its own).

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace base {

class UserNotifications {
 public:
  virtual ~UserNotifications() = default;
  virtual void deliver(const std::string& title, const std::string& body) = 0;

  // The session bus's service, under the application's name.
  static std::shared_ptr<UserNotifications> desktop(const std::string& applicationName);
  // `&`, `<`, `>`, `"` and `'` as entities: the body as the service shows it.
  static std::string escapeMarkup(const std::string& text);
};

class RecordingUserNotifications final : public UserNotifications {
 public:
  struct Delivered {
    std::string title;
    std::string body;
  };
  void deliver(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex_);
    delivered_.push_back({title, body});
  }
  std::vector<Delivered> delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Delivered> delivered_;
};

}  // namespace base
