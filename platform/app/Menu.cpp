/*
 * Keeps the menu tree, searches it and reports changes in it. Menus share ownership of their items
 * and items of their submenus, while a plain pointer leads from a submenu back to its parent menu.
 * That pointer is set on insertion and carries change notices up to the menu bar's observer.
 */
#include "platform/app/Menu.h"

#include <algorithm>

#include "platform/app/Responder.h"

namespace app {

MenuItem::MenuItem(std::string title, std::string action, std::string keyEquivalent)
    : title_(std::move(title)), action_(std::move(action)), key_(std::move(keyEquivalent)) {}

std::shared_ptr<MenuItem> MenuItem::separator() {
  auto item = std::make_shared<MenuItem>("", "");
  item->separator_ = true;
  return item;
}

// The lifetime token tells later whether the raw pointer may still be used. hasTarget_ stays true
// after the target is gone, which keeps such an item apart from one that never had a target.
void MenuItem::setTarget(Responder* target) {
  target_ = target;
  targetAlive_ = target ? target->lifetime() : std::weak_ptr<void>();
  hasTarget_ = target != nullptr;
}

Responder* MenuItem::target() const { return hasTarget_ && !targetAlive_.expired() ? target_ : nullptr; }

Menu::Menu(std::string title) : title_(std::move(title)) {}

std::shared_ptr<MenuItem> Menu::itemAtIndex(int index) const {
  if (index < 0 || index >= numberOfItems()) return nullptr;
  return items_[static_cast<std::size_t>(index)];
}

void Menu::addItem(std::shared_ptr<MenuItem> item) { insertItem(std::move(item), numberOfItems()); }

void Menu::insertItem(std::shared_ptr<MenuItem> item, int index) {
  index = std::clamp(index, 0, numberOfItems());
  // Linked before the item is moved from on the next line. A submenu given to the item later gets
  // no parent link here.
  if (item->submenu()) item->submenu()->parent_ = this;
  items_.insert(items_.begin() + index, std::move(item));
  changed();
}

void Menu::removeItem(const std::shared_ptr<MenuItem>& item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  // An item not in this menu changes nothing and notifies no one; submenus are not searched.
  if (it == items_.end()) return;
  items_.erase(it);
  changed();
}

int Menu::indexOfItemWithTarget_andAction(const Responder* target, const std::string& action) const {
  for (int i = 0; i < numberOfItems(); ++i) {
    const auto& item = items_[static_cast<std::size_t>(i)];
    // target() is null both for no target and for one that is gone, so a search for null also asks
    // hasTarget() to leave the latter out.
    if (item->action() == action && item->target() == target && (target != nullptr || !item->hasTarget())) return i;
  }
  return -1;
}

int Menu::indexOfItemWithAction(const std::string& action) const {
  for (int i = 0; i < numberOfItems(); ++i)
    if (items_[static_cast<std::size_t>(i)]->action() == action) return i;
  return -1;
}

// Compares the submenu's own title, not that of the item holding it.
std::shared_ptr<Menu> Menu::submenuTitled(const std::string& title) const {
  for (const auto& item : items_)
    if (item->submenu() && item->submenu()->title() == title) return item->submenu();
  return nullptr;
}

std::shared_ptr<MenuItem> Menu::findItemWithAction(const std::string& action) const {
  for (const auto& item : items_) {
    // Separators carry an empty action and are skipped, so searching for an empty action does not
    // stop at one.
    if (!item->isSeparator() && item->action() == action) return item;
    if (item->submenu())
      if (auto found = item->submenu()->findItemWithAction(action)) return found;
  }
  return nullptr;
}

void Menu::changed() {
  // A change in a submenu calls its own observer first, then that of each menu above it.
  for (Menu* m = this; m; m = m->parent_)
    if (m->observer_) m->observer_();
}

}  // namespace app
