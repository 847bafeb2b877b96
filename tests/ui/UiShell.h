#pragma once
// The application as the real program starts it, once per test process, with
// the vector interface installed: on the X display when there is one (GL
// drawing), else offscreen (the hosts stay blank).

#include "app/AppDelegate.h"
#include "app/QMSApplication.h"
#include "app/QMSMainMenu.h"
#include "platform/app/DocumentController.h"
#include "tests/support/QtSpin.h"
#include "ui/QMSInterface.h"

namespace uitest {

struct UiShell {
  QMSApplication* application;
  AppDelegate* delegate;
  app::DocumentController& documents() { return application->documentController(); }
};

// The parts the shell starts with; a test may change them before its first uiShell().
inline QMSShellSeams& uiShellSeams() {
  static QMSShellSeams seams = QMSShellSeams::notBuiltYet();
  return seams;
}

inline UiShell& uiShell() {
  static UiShell* made = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
      qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tolvane-ui-test";
    static char* argv[] = {name, nullptr};
    QMSShellSeams seams = uiShellSeams();
    QMSInstallInterface(seams);
    auto* application = new QMSApplication(argc, argv);
    auto* delegate = new AppDelegate(seams);
    QMSLoadMainInterface(*application, *delegate);
    application->finishLaunching({});
    return new UiShell{application, delegate};
  }();
  return *made;
}

}  // namespace uitest
