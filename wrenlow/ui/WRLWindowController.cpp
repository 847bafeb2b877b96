/*
 * Makes its window on demand, brings it forward and deletes it at the end.
 */
#include "wrenlow/ui/WRLWindowController.h"

WRLWindowController::~WRLWindowController() { delete window_.data(); }

QWidget* WRLWindowController::window() {
  // QPointer turns null if the window is deleted elsewhere, so the next call makes another.
  if (!window_) window_ = wl_create_window();
  return window_;
}

void WRLWindowController::showWindow() {
  QWidget* w = window();
  if (!w) return;
  w->show();
  w->raise();
  w->activateWindow();
}
