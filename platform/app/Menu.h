#pragma once
// The application's menu model: menus of items that name an action and,
// optionally, a target. Windows render the main menu into their menu bars and
// follow its changes. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app {

class Menu;
class Responder;

class MenuItem {
 public:
  MenuItem(std::string title, std::string action, std::string keyEquivalent = {});
  static std::shared_ptr<MenuItem> separator();

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const std::string& action() const { return action_; }
  void setAction(std::string action) { action_ = std::move(action); }
  // In Qt's key-sequence form ("Ctrl+N"); empty for none.
  const std::string& keyEquivalent() const { return key_; }
  void setKeyEquivalent(std::string key) { key_ = std::move(key); }

  // The target is held weakly; an item whose target is gone does nothing.
  // Without a target the action goes down the responder chain.
  void setTarget(Responder* target);
  Responder* target() const;
  bool hasTarget() const { return hasTarget_; }

  // Check mark.
  bool state() const { return state_; }
  void setState(bool on) { state_ = on; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool on) { enabled_ = on; }
  bool isSeparator() const { return separator_; }
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }

  const std::shared_ptr<Menu>& submenu() const { return submenu_; }
  void setSubmenu(std::shared_ptr<Menu> menu) { submenu_ = std::move(menu); }

 private:
  std::string title_, action_, key_;
  Responder* target_ = nullptr;
  std::weak_ptr<void> targetAlive_;
  bool hasTarget_ = false;
  bool state_ = false;
  bool enabled_ = true;
  bool separator_ = false;
  int tag_ = 0;
  std::shared_ptr<Menu> submenu_;
};

class Menu {
 public:
  explicit Menu(std::string title = {});

  const std::string& title() const { return title_; }
  int numberOfItems() const { return static_cast<int>(items_.size()); }
  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  std::shared_ptr<MenuItem> itemAtIndex(int index) const;

  void addItem(std::shared_ptr<MenuItem> item);
  // Clamped to the ends.
  void insertItem(std::shared_ptr<MenuItem> item, int index);
  void removeItem(const std::shared_ptr<MenuItem>& item);

  // The first item with this target (null: no target) and action, else -1.
  int indexOfItemWithTarget_andAction(const Responder* target, const std::string& action) const;
  int indexOfItemWithAction(const std::string& action) const;
  // The item of the submenu titled `title` in this menu (a menu bar), or null.
  std::shared_ptr<Menu> submenuTitled(const std::string& title) const;
  // Depth-first search of this menu and its submenus.
  std::shared_ptr<MenuItem> findItemWithAction(const std::string& action) const;

  // Called after every insertion or removal here or in a submenu (give an item
  // its submenu before adding the item).
  using Observer = std::function<void()>;
  void setChangeObserver(Observer observer) { observer_ = std::move(observer); }
  void changed();

 private:
  std::string title_;
  std::vector<std::shared_ptr<MenuItem>> items_;
  Observer observer_;
  Menu* parent_ = nullptr;
};

}  // namespace app
