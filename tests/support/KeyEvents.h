#pragma once
// Key events for the computer-keyboard tests, as X11 reports them, handed to a
// window the way the window system hands them in. Qt tests only.

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include "platform/app/Application.h"
#include "tests/support/QtSpin.h"

namespace testsupport {

// One application per test process: on the X server when there is one
// (xvfb-run), else offscreen.
inline app::Application& keyTestApplication() {
  static app::Application* instance = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    static int argc = 1;
    static char name[] = "tolvane-test";
    static char* argv[] = {name, nullptr};
    return new app::Application(argc, argv);
  }();
  return *instance;
}

// Shows the window without taking the X focus (tests run side by side on one
// X server, and a window that took it would lose it to another test's) and
// makes it the application's key window. False when it never showed.
inline bool showAsKeyWindow(QWidget& window) {
  window.setAttribute(Qt::WA_ShowWithoutActivating);
  window.show();
  if (!spinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); })) return false;
  QApplication::setActiveWindow(&window);
  return QApplication::activeWindow() == &window;
}

// A key event of the physical key `evdev`: X11's scan code is the evdev code
// + 8, and its time stamp the X server's, in milliseconds.
inline void sendKey(QWindow* target, QEvent::Type type, int evdev, ulong time, bool qtRepeat = false,
                    const QString& text = "a", Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                    quint32 nativeModifiers = 0) {
  QKeyEvent event(type, Qt::Key_unknown, modifiers, static_cast<quint32>(evdev + 8), 0, nativeModifiers, text,
                  qtRepeat);
  event.setTimestamp(time);
  QCoreApplication::sendEvent(target, &event);
}

}  // namespace testsupport
