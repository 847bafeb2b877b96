#pragma once
// A top-level window of the application: it shows the main menu in its menu bar,
// belongs to at most one window controller, and is a responder.

#include <QMainWindow>
#include <string>

#include "platform/app/Responder.h"

namespace app {

class WindowController;
class MenuBar;

class Window : public QMainWindow, public Responder {
  Q_OBJECT
 public:
  explicit Window(QWidget* parent = nullptr);
  ~Window() override;

  // The class name observers use to tell windows apart (the most derived class
  // that declares Q_OBJECT).
  std::string windowClass() const;

  WindowController* windowController() const { return controller_; }
  void setWindowController(WindowController* controller) { controller_ = controller; }

  // The window-modal sheet attached now, or null.
  QWidget* attachedSheet() const;

  // Renders the application's main menu again (it changed).
  void rebuildMenuBar();

  // An exception escaped the handling of `event` by this window or a view
  // inside it. True when the window dealt with it; the default leaves it to
  // the application's report.
  virtual bool reportEventException(QEvent* event, const std::string& reason) { return false; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  WindowController* controller_ = nullptr;
  MenuBar* menuBar_ = nullptr;
};

// The class name of any top-level widget, by the same rule.
std::string windowClassOf(const QWidget* window);

}  // namespace app
