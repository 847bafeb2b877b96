#pragma once
// The application object of the plug-in window tests: on the X server the
// suite runs under, offscreen without one.

#include <dlfcn.h>

#include <QApplication>

#include "engine/core/QMSLogic.h"

namespace windowtest {

inline QApplication& application() {
  static QApplication* made = [] {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "plugin-window-test";
    static char* argv[] = {name, nullptr};
    // Plug-in UIs draw with Mesa's software GL, which is unloaded with their
    // context; kept loaded, its own leaks stay attributable (and suppressed).
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    auto* app = new QApplication(argc, argv);
    QMSLogic::shared().InitializeLogic();
    return app;
  }();
  return *made;
}

}  // namespace windowtest
