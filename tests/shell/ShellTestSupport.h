#pragma once
// The application as it starts, once per test process: the application object
// on the offscreen platform unless a display is asked for, the delegate's
// start-up of the core, the main menu.

#include "tests/support/QtSpin.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/QMSApplication.h"
#include "app/shell/QMSMainMenu.h"
#include "platform/app/DocumentController.h"

namespace testsupport {

struct Shell {
  QMSApplication* application;
  AppDelegate* delegate;
  app::DocumentController& documents() { return application->documentController(); }
};

inline Shell& shell() {
  static Shell* made = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tolvane-test";
    static char* argv[] = {name, nullptr};
    auto* application = new QMSApplication(argc, argv);
    auto* delegate = new AppDelegate;
    QMSLoadMainInterface(*application, *delegate);
    return new Shell{application, delegate};
  }();
  return *made;
}

}  // namespace testsupport
