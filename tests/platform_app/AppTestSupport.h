#pragma once
// One application object per test process, on the offscreen platform unless a
// test binary asks for another.

#include "tests/support/QtSpin.h"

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


}  // namespace testsupport
