/*
 * Turns bursts of udev sound events into single handler calls from a thread of its own. start
 * opens the udev monitor and an eventfd before it launches that thread, so run finds both ready.
 * stop wakes the thread through the eventfd, joins it, and only then releases what the thread was
 * polling.
 */
#include "platform/audio/UdevDeviceMonitor.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace audio {
namespace {
// How long a burst of events must be quiet before the list is read again.
constexpr int kSettleMilliseconds = 200;
}  // namespace

struct UdevDeviceMonitor::State {
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
  int wakeFd = -1;
  std::function<void()> onChange;
};

UdevDeviceMonitor::UdevDeviceMonitor() : state_(std::make_unique<State>()) {}

UdevDeviceMonitor::~UdevDeviceMonitor() { stop(); }

bool UdevDeviceMonitor::start(std::function<void()> onChange, std::string* error) {
  auto& s = *state_;
  s.context = udev_new();
  if (s.context) s.monitor = udev_monitor_new_from_netlink(s.context, "udev");
  if (!s.monitor || udev_monitor_filter_add_match_subsystem_devtype(s.monitor, "sound", nullptr) < 0 ||
      udev_monitor_enable_receiving(s.monitor) < 0) {
    if (error) *error = std::string("cannot listen to udev: ") + std::strerror(errno ? errno : ENOSYS);
    stop();
    return false;
  }
  // An idle thread polls without a timeout, so stop needs a descriptor of its own to wake it.
  s.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s.wakeFd < 0) {
    if (error) *error = std::string("eventfd: ") + std::strerror(errno);
    stop();
    return false;
  }
  s.onChange = std::move(onChange);
  thread_ = std::thread([this] { run(); });
  return true;
}

void UdevDeviceMonitor::stop() {
  auto& s = *state_;
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(s.wakeFd, &one, sizeof one);
    thread_.join();
  }
  // The resets let stop run again, as when the destructor follows a failed start.
  if (s.wakeFd >= 0) close(s.wakeFd);
  s.wakeFd = -1;
  if (s.monitor) udev_monitor_unref(s.monitor);
  s.monitor = nullptr;
  if (s.context) udev_unref(s.context);
  s.context = nullptr;
  s.onChange = nullptr;
}

void UdevDeviceMonitor::run() {
  auto& s = *state_;
  bool pending = false;
  for (;;) {
    pollfd fds[2] = {{s.wakeFd, POLLIN, 0}, {udev_monitor_get_fd(s.monitor), POLLIN, 0}};
    // Each event restarts the wait: events at 0, 150 and 300 ms give one call at about 500 ms.
    const int ready = poll(fds, 2, pending ? kSettleMilliseconds : -1);
    if (ready < 0 && errno == EINTR) continue;
    // A stop wins over a burst still settling, whose call is then dropped.
    if (ready < 0 || (fds[0].revents & POLLIN)) return;
    if (ready == 0) {
      pending = false;
      s.onChange();
      continue;
    }
    // A broken monitor socket would wake us forever: give up on hot-plug instead.
    if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
    // What the events say does not matter, only that some came, so the queue is just emptied.
    if (fds[1].revents & POLLIN) {
      while (udev_device* device = udev_monitor_receive_device(s.monitor)) udev_device_unref(device);
      pending = true;
    }
  }
}

}  // namespace audio
