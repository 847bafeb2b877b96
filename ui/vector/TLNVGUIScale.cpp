/*
 * Keeps the compact choice in the user defaults and offers it as a menu item. The item's action
 * flips the stored value and posts the resulting scale; the menu's tick is read from the same
 * stored value, so there is no second copy to keep in step.
 */
#include "ui/vector/TLNVGUIScale.h"

#include <algorithm>

#include "platform/app/Application.h"
#include "platform/app/Menu.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"

TLNVGUIScale& TLNVGUIScale::shared() {
  static TLNVGUIScale* scale = new TLNVGUIScale;  // lives for the whole run
  return *scale;
}

TLNVGUIScale::TLNVGUIScale() {
  addAction(kToggleAction, [this](app::MenuItem* sender) { tl_toggleCompactUI(sender); });
}

double TLNVGUIScale::currentScale() { return base::UserDefaults::standard().boolean(kDefaultsKey) ? 0.5 : 1.0; }

void TLNVGUIScale::tl_installMenuItem() {
  app::Application* application = app::Application::instance();
  if (application && application->mainMenu()) tl_installMenuItem(*application->mainMenu());
}

void TLNVGUIScale::tl_installMenuItem(app::Menu& mainMenu) {
  std::shared_ptr<app::Menu> view = mainMenu.submenuTitled("View");
  if (!view) {
    view = std::make_shared<app::Menu>("View");
    auto holder = std::make_shared<app::MenuItem>("View", "");
    holder->setSubmenu(view);
    // Index 3 is cut to the item count for short menus: with 2 items the new one goes to index 2.
    mainMenu.insertItem(holder, std::min(mainMenu.numberOfItems(), 3));
  }
  // Finding the action already there makes a repeated call harmless, before a second separator
  // could be added.
  if (view->indexOfItemWithAction(kToggleAction) >= 0) return;
  if (view->numberOfItems() > 0) view->addItem(app::MenuItem::separator());
  auto item = std::make_shared<app::MenuItem>(kItemTitle, kToggleAction, "");
  item->setTarget(this);
  view->addItem(item);
}

bool TLNVGUIScale::validateMenuItem(app::MenuItem& item) {
  if (item.action() == kToggleAction) item.setState(currentScale() < 1);
  return true;
}

void TLNVGUIScale::tl_toggleCompactUI(app::MenuItem*) {
  auto& defaults = base::UserDefaults::standard();
  // Stored before the post, so currentScale() gives the new value both here and in the observers.
  defaults.set(kDefaultsKey, !defaults.boolean(kDefaultsKey));
  base::NotificationCenter::defaultCenter().post(kDidChangeNotification, this,
                                                 {{kScaleKey, std::any(currentScale())}});
}
