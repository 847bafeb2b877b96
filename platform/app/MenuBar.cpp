#include "platform/app/MenuBar.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "platform/app/Application.h"
#include "platform/app/Menu.h"

namespace app {

MenuBar::MenuBar(QMainWindow* window, std::shared_ptr<Menu> mainMenu)
    : QObject(window), window_(window), mainMenu_(mainMenu) {
  rebuild();
}

void MenuBar::rebuild() {
  QMenuBar* bar = window_->menuBar();
  bar->clear();
  auto main = mainMenu_.lock();
  if (!main) return;
  for (const auto& top : main->items()) {
    if (!top->submenu()) continue;
    QMenu* qmenu = bar->addMenu(QString::fromStdString(top->submenu()->title()));
    fill(qmenu, top->submenu());
  }
}

void MenuBar::fill(QMenu* qmenu, const std::shared_ptr<Menu>& menu) {
  std::weak_ptr<Menu> weakMenu = menu;
  connect(qmenu, &QMenu::aboutToShow, this, [this, qmenu, weakMenu] {
    if (auto m = weakMenu.lock()) validate(qmenu, m);
  });
  // Shortcuts of disabled actions never fire; once the menu is closed every item
  // is live again and trigger() validates it at the moment it fires.
  connect(qmenu, &QMenu::aboutToHide, this, [qmenu] {
    for (QAction* action : qmenu->actions())
      if (!action->isSeparator() && !action->menu()) action->setEnabled(true);
  });
  for (const auto& item : menu->items()) {
    if (item->isSeparator()) {
      qmenu->addSeparator();
      continue;
    }
    if (item->submenu()) {
      fill(qmenu->addMenu(QString::fromStdString(item->title())), item->submenu());
      continue;
    }
    QAction* action = qmenu->addAction(QString::fromStdString(item->title()));
    if (!item->keyEquivalent().empty()) action->setShortcut(QKeySequence(QString::fromStdString(item->keyEquivalent())));
    std::weak_ptr<MenuItem> weakItem = item;
    connect(action, &QAction::triggered, this, [this, weakItem] {
      if (auto i = weakItem.lock()) trigger(i);
    });
  }
}

void MenuBar::validate(QMenu* qmenu, const std::shared_ptr<Menu>& menu) {
  auto* application = Application::instance();
  const auto actions = qmenu->actions();
  // The model and the Qt menu hold the same items in the same order.
  for (int i = 0; i < menu->numberOfItems() && i < actions.size(); ++i) {
    const auto& item = menu->items()[static_cast<std::size_t>(i)];
    if (item->isSeparator() || item->submenu()) continue;
    const bool enabled = application && application->validateItem(*item);
    QAction* action = actions[i];
    action->setText(QString::fromStdString(item->title()));
    action->setEnabled(enabled);
    action->setCheckable(item->state());
    action->setChecked(item->state());
  }
}

void MenuBar::trigger(const std::shared_ptr<MenuItem>& item) {
  auto* application = Application::instance();
  if (!application) return;
  // A key equivalent fires without the menu opening: validate first.
  if (!application->validateItem(*item)) return;
  application->sendAction(*item);
}

}  // namespace app
