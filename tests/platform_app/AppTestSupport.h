#pragma once
// One application object per test process, on the offscreen platform unless a
// test binary asks for another.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>

#include "platform/app/Application.h"

namespace testsupport {

inline app::Application& application() {
  static app::Application* instance = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tolvane-test";
    static char* argv[] = {name, nullptr};
    return new app::Application(argc, argv);
  }();
  return *instance;
}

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
