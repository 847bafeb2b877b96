#pragma once
// Renders the application's main menu into a window's menu bar. Each menu is
// validated through the responder chain as it opens; key equivalents validate
// before they fire, so a disabled command never runs from the keyboard.

#include <QObject>
#include <memory>
#include <vector>

class QMainWindow;
class QMenu;
class QAction;

namespace app {

class Menu;
class MenuItem;

class MenuBar : public QObject {
  Q_OBJECT
 public:
  MenuBar(QMainWindow* window, std::shared_ptr<Menu> mainMenu);

  // Builds the menu bar anew from the model.
  void rebuild();

 private:
  void fill(QMenu* qmenu, const std::shared_ptr<Menu>& menu);
  void validate(QMenu* qmenu, const std::shared_ptr<Menu>& menu);
  void trigger(const std::shared_ptr<MenuItem>& item);

  QMainWindow* window_;
  std::weak_ptr<Menu> mainMenu_;
};

}  // namespace app
