/*
 * Starts a throwaway dbus-daemon, registers a small notification service on it and checks what a
 * delivered notification looks like when it arrives. The constructor takes the steps in order,
 * daemon, address, bus name, then service thread, and ready() turns true only if they succeed;
 * otherwise the test is skipped. The service thread appends calls and the test reads copies, both
 * under the same mutex.
 */
#include "platform/base/UserNotifications.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "tests/support/WaitFor.h"

namespace {

// A private session bus with a notification service that keeps what it is told.
class NotificationServer {
 public:
  struct Call {
    std::string application, summary, body;
  };

  NotificationServer() {
    int out[2];
    if (pipe(out) != 0) return;
    daemon_ = fork();
    if (daemon_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
      _exit(127);
    }
    // With the parent's write end closed, a daemon that fails to start leaves the pipe without
    // writers, and fgets below returns instead of blocking forever.
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    char line[512] = {};
    if (in && fgets(line, sizeof line, in)) address_ = std::string(line, strcspn(line, "\n"));
    if (in) fclose(in);
    if (address_.empty()) return;
    // Set before any connection is opened, so that sd_bus_open_user below finds the private bus
    // instead of the user's own.
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    if (sd_bus_open_user(&bus_) < 0) return;
    // sd-bus keeps a pointer to this table rather than a copy, so it must outlive the
    // registration.
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &NotificationServer::notify, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    if (sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                 vtable, this) < 0)
      return;
    if (sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) < 0) return;
    thread_ = std::thread([this] {
      while (!stop_) {
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        // The timeout is in microseconds: an idle loop looks at stop_ again after at most 50 ms.
        sd_bus_wait(bus_, 50'000);
      }
    });
    ready_ = true;
  }
  ~NotificationServer() {
    stop_ = true;
    // The thread must be gone before the bus is released, since both use the same connection; the
    // daemon goes last and is reaped.
    if (thread_.joinable()) thread_.join();
    if (bus_) sd_bus_flush_close_unref(bus_);
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static int notify(sd_bus_message* m, void* user, sd_bus_error*) {
    auto* self = static_cast<NotificationServer*>(user);
    const char *application = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    std::uint32_t replaces = 0;
    // Reads the first five of the eight arguments; the strings belong to the message and are
    // copied into the Call.
    if (sd_bus_message_read(m, "susss", &application, &replaces, &icon, &summary, &body) < 0) return -EINVAL;
    {
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back({application, summary, body});
    }
    return sd_bus_reply_method_return(m, "u", 1u);
  }

  pid_t daemon_ = -1;
  std::string address_;
  sd_bus* bus_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  bool ready_ = false;
  std::mutex mutex_;
  std::vector<Call> calls_;
};

TEST(UserNotificationsTest, TheDesktopServiceGetsTitleAndTheBodyEscapedAsPlainText) {
  NotificationServer server;
  if (!server.ready()) GTEST_SKIP() << "no dbus-daemon to run a session bus";
  auto notifications = base::UserNotifications::desktop("Tolvane");
  // A device name holding markup and format directives.
  notifications->deliver("Midi Device connected", "Keys <b>%s%n</b> & 'Co'");
  ASSERT_TRUE(testsupport::waitFor([&] { return server.calls().size() == 1; }, std::chrono::seconds(10)));
  const auto call = server.calls().at(0);
  EXPECT_EQ(call.application, "Tolvane");
  EXPECT_EQ(call.summary, "Midi Device connected");
  // Markup characters and apostrophes become entities, while the percent signs pass through
  // untouched.
  EXPECT_EQ(call.body, "Keys &lt;b&gt;%s%n&lt;/b&gt; &amp; &apos;Co&apos;");
}

}  // namespace
