/*
 * Moves the calling thread to SCHED_FIFO by trying two routes in turn: a direct system call, then
 * a request to rtkit over D-Bus. The CPU-time limit is prepared before the first attempt, and
 * again inside the rtkit route once its maximum is known. Only a thread that got real time is
 * registered for overrun handling; either way the outcome goes to the once-per-role log and back
 * to the caller.
 */
#include "platform/base/RealtimeThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/base/Diagnostics.h"
#include "platform/base/RealtimeOverrun.h"

namespace base {
namespace {

// Processes and threads this one starts (a plug-in's helpers, a spawned
// server) begin on normal scheduling.
bool setFifo(int priority, std::string& error) {
  sched_param param{};
  param.sched_priority = priority;
  if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) return true;
  error = std::strerror(errno);
  return false;
}

// rtkit grants SCHED_FIFO to a thread of an unprivileged process, up to its
// own maximum priority, and only to a process that caps its real-time CPU time.
bool askRtkit(int& priority, std::string& error) {
  sd_bus* bus = nullptr;
  int rc = sd_bus_open_system(&bus);
  if (rc < 0) {
    error = std::string("no system bus (") + std::strerror(-rc) + ")";
    return false;
  }
  static constexpr const char* kService = "org.freedesktop.RealtimeKit1";
  static constexpr const char* kPath = "/org/freedesktop/RealtimeKit1";
  sd_bus_error busError{};  // SD_BUS_ERROR_NULL, without its C compound literal
  std::int32_t maxPriority = 0;
  std::int64_t maxRttime = 0;
  if (sd_bus_get_property_trivial(bus, kService, kPath, kService, "MaxRealtimePriority", &busError, 'i',
                                  &maxPriority) >= 0 &&
      maxPriority > 0) {
    // Changes the caller's variable too, so the outcome reports the lowered value: 80 with a
    // maximum of 20 becomes 20.
    priority = std::min(priority, static_cast<int>(maxPriority));
  }
  sd_bus_error_free(&busError);
  if (sd_bus_get_property_trivial(bus, kService, kPath, kService, "RTTimeUSecMax", &busError, 'x', &maxRttime) >=
          0 &&
      maxRttime > 0) {
    // Must precede the request, since rtkit checks the limit when asked. With a maximum of 200000
    // and no limit yet, the hard limit becomes 200000 and the soft one 100000.
    prepareRealtimeCpuLimit(static_cast<rlim_t>(maxRttime));
  }
  sd_bus_error_free(&busError);
  const auto tid = static_cast<std::uint64_t>(syscall(SYS_gettid));
  // "tu" reads a 64-bit and then a 32-bit variadic argument, so the casts must match it.
  rc = sd_bus_call_method(bus, kService, kPath, kService, "MakeThreadRealtime", &busError, nullptr, "tu", tid,
                          static_cast<std::uint32_t>(priority));
  // The message belongs to `busError`, so it is copied before the free below.
  if (rc < 0) error = busError.message != nullptr ? busError.message : std::strerror(-rc);
  sd_bus_error_free(&busError);
  sd_bus_flush_close_unref(bus);
  return rc >= 0;
}

void logOnce(const std::string& role, const RealtimeOutcome& outcome) {
  static std::mutex mutex;
  static std::set<std::string> logged;
  {
    std::lock_guard lock(mutex);
    // A role's first outcome is the one logged; a later, different one stays silent.
    if (!logged.insert(role).second) return;
  }
  switch (outcome.scheduling) {
    case RealtimeScheduling::Fifo:
      reportDiagnostic(4, role + " thread: real-time scheduling (SCHED_FIFO, priority " +
                              std::to_string(outcome.priority) + ")");
      break;
    case RealtimeScheduling::Rtkit:
      reportDiagnostic(4, role + " thread: real-time scheduling through rtkit (SCHED_FIFO, priority " +
                              std::to_string(outcome.priority) + ")");
      break;
    case RealtimeScheduling::Normal:
      reportDiagnostic(3, role + " thread: normal scheduling, real time not granted: " + outcome.reason);
      break;
  }
}

}  // namespace

RealtimeOutcome promoteCurrentThreadToRealtime(const std::string& role, int priority) {
  // The kernel rejects priorities outside this range; on Linux 0 becomes 1 and 150 becomes 99.
  priority = std::clamp(priority, sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
  RealtimeOutcome outcome;
  std::string directError;
  prepareRealtimeCpuLimit(RLIM_INFINITY);
  if (setFifo(priority, directError)) {
    outcome.scheduling = RealtimeScheduling::Fifo;
    outcome.priority = priority;
  } else {
    int granted = priority;
    std::string rtkitError;
    if (askRtkit(granted, rtkitError)) {
      outcome.scheduling = RealtimeScheduling::Rtkit;
      outcome.priority = granted;
    } else {
      outcome.reason = "SCHED_FIFO: " + directError + "; rtkit: " + rtkitError;
    }
  }
  if (outcome.scheduling != RealtimeScheduling::Normal) registerRealtimeThread(role);
  logOnce(role, outcome);
  return outcome;
}

}  // namespace base
