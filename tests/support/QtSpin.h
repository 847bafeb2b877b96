#pragma once
// Runs the Qt event loop in tests until a condition holds. Qt tests only.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>

namespace testsupport {

// Runs the event loop until `done` answers true or the time is up.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace testsupport
