#pragma once
// Runs the Qt event loop in tests until a condition holds. Qt tests only.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>

namespace testsupport {

// Runs the event loop until `done` answers true or the time is up. The default
// bounds a hang only: a sanitized build on a loaded machine is many times slower.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace testsupport
