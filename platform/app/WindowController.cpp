/*
 * Owns one window from construction until close deletes it, after which showing or closing again
 * does nothing.
 */
#include "platform/app/WindowController.h"

#include "platform/app/Window.h"

namespace app {

WindowController::WindowController(std::unique_ptr<Window> window) : window_(window.release()) {
  window_->setWindowController(this);
}

WindowController::~WindowController() { close(); }

void WindowController::showWindow() {
  if (!window_) return;
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void WindowController::close() {
  if (!window_) return;
  Window* window = window_;
  // Both links are cut before hide and delete, so a nested close returns at once.
  window_ = nullptr;
  window->setWindowController(nullptr);
  window->hide();
  delete window;
}

}  // namespace app
