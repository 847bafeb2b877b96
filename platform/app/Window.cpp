/*
 * Gives a top-level window its own rendering of the application's main menu and routes its closing
 * through its document. The menu bar is built in the constructor if the main menu exists by then,
 * else by the first rebuildMenuBar call that finds one. Without a controller, a document or an
 * application object, a close event takes Qt's usual course.
 */
#include "platform/app/Window.h"

#include <QCloseEvent>
#include <QMenuBar>

#include "platform/app/Application.h"
#include "platform/app/Document.h"
#include "platform/app/DocumentController.h"
#include "platform/app/MenuBar.h"
#include "platform/app/WindowController.h"

namespace app {

Window::Window(QWidget* parent) : QMainWindow(parent) {
  // Apart from global menus, each window carries the application menu itself.
  menuBar()->setNativeMenuBar(false);
  if (auto* application = Application::instance(); application && application->mainMenu())
    menuBar_ = new MenuBar(this, application->mainMenu());
}

Window::~Window() = default;

std::string Window::windowClass() const { return windowClassOf(this); }

QWidget* Window::attachedSheet() const {
  // A direct child widget can still be a window of its own, so visibility and window modality are
  // checked as well.
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (child->isWindow() && child->isVisible() && child->windowModality() == Qt::WindowModal) return child;
  return nullptr;
}

void Window::rebuildMenuBar() {
  auto* application = Application::instance();
  if (!application || !application->mainMenu()) return;
  if (!menuBar_) menuBar_ = new MenuBar(this, application->mainMenu());
  else menuBar_->rebuild();
}

void Window::closeEvent(QCloseEvent* event) {
  // A document window closes through its document, which may ask first.
  Document* document = controller_ ? controller_->document() : nullptr;
  auto* application = Application::instance();
  if (document && application) {
    // Refused, so Qt leaves the window open while the document decides.
    event->ignore();
    application->documentController().performClose(document);
    return;
  }
  QMainWindow::closeEvent(event);
}

std::string windowClassOf(const QWidget* window) { return window ? window->metaObject()->className() : std::string(); }

}  // namespace app
