#pragma once
// Waits, with a deadline, for something another thread makes true.

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Polls `done` until it answers true or `timeout` passes; returns its last answer.
// The default bounds a hang only: a sanitized build on a loaded machine is many times slower.
// A costly `done` (one that reads a whole file) polls less often: every `interval`.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                    std::chrono::milliseconds interval = std::chrono::milliseconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(interval);
  }
  return true;
}

}  // namespace testsupport
