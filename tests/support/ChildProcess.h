#pragma once
// Processes a test or benchmark starts itself (servers, recorders, the
// application) and stops by their PID. Each dies with its parent.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Starts `argv` (looked up on PATH) with its output appended to `log`; the
// PID, or -1.
pid_t startProcess(const std::vector<std::string>& argv, const std::string& log);
// Starts the application `binary` as the run command starts it, on the X
// display `display`, its log (stderr, at the most detailed level) written to
// `log`, with `environment` set besides the caller's own (an empty value
// unsets the variable).
using Environment = std::vector<std::pair<std::string, std::string>>;
pid_t startApplication(const std::string& binary, const std::string& display, const std::string& log,
                       const Environment& environment);
// SIGTERM, then SIGKILL when it has not ended within 10 s; waits for it.
void endProcess(pid_t pid);
// The child's exit status once it ended within `timeout` (128 + the signal
// when a signal ended it), else none.
std::optional<int> exitWithin(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace testsupport
