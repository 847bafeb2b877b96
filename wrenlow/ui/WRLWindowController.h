#pragma once
// A controller of one window that is made when first needed, through the hook.
// Main thread only.

#include <QPointer>
#include <QWidget>

class WRLWindowController {
 public:
  virtual ~WRLWindowController();

  // The window, made by wl_create_window on first use.
  QWidget* window();
  bool isWindowLoaded() const { return window_ != nullptr; }
  // Shows the window and brings it to the front.
  void showWindow();

 protected:
  // Hook: make the window (the controller owns it).
  virtual QWidget* wl_create_window() = 0;

 private:
  QPointer<QWidget> window_;
};
