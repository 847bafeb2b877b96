#include "platform/base/UserNotifications.h"

#include <systemd/sd-bus.h>

#include "platform/base/SerialQueue.h"

namespace base {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr std::int32_t kDefaultTimeout = -1;

class DesktopNotifications final : public UserNotifications {
 public:
  explicit DesktopNotifications(std::string application) : application_(std::move(application)) {}

  void deliver(const std::string& title, const std::string& body) override {
    // Texts from devices and other programs travel as arguments, never as a
    // format, and the body is escaped for services that read markup.
    queue_.async([application = application_, title, body = escapeMarkup(body)] {
      sd_bus* bus = nullptr;
      if (sd_bus_open_user(&bus) < 0) return;
      sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
      sd_bus_message* reply = nullptr;
      // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
      sd_bus_call_method(bus, kService, kPath, kService, "Notify", &error, &reply, "susssasa{sv}i",
                         application.c_str(), 0u, "tolvane", title.c_str(), body.c_str(), 0, 0, kDefaultTimeout);
      sd_bus_error_free(&error);
      sd_bus_message_unref(reply);
      sd_bus_flush_close_unref(bus);
    });
  }

 private:
  std::string application_;
  SerialQueue queue_{"notifications"};
};

}  // namespace

std::shared_ptr<UserNotifications> UserNotifications::desktop(const std::string& applicationName) {
  return std::make_shared<DesktopNotifications>(applicationName);
}

std::string UserNotifications::escapeMarkup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace base
