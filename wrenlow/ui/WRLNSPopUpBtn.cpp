/*
 * Keeps the selected pointer, the items' check marks and the button's title in step by setting all
 * three in selectItem. Added items are reparented to the menu, which then owns them, and get a
 * hook that leads back to selectItem. Lookups walk the menu's actions and skip those that are not
 * a WRLMenuItem.
 */
#include "wrenlow/ui/WRLNSPopUpBtn.h"

#include <QMenu>

#include "wrenlow/ui/WRLMenuItem.h"

WRLNSPopUpBtn::WRLNSPopUpBtn(QWidget* parent) : QPushButton(parent), menu_(new QMenu(this)) { setMenu(menu_); }

void WRLNSPopUpBtn::setMenuItems(const std::vector<WRLMenuItem*>& items) {
  // Cleared first, so selected_ does not keep pointing at an item about to be deleted.
  selectItem(nullptr);
  for (QAction* old : menu_->actions()) {
    menu_->removeAction(old);
    if (old->parent() == menu_) old->deleteLater();
  }
  for (WRLMenuItem* item : items) addItem(item);
}

void WRLNSPopUpBtn::addItem(WRLMenuItem* item) {
  item->setParent(menu_);
  item->setCheckable(true);
  // Selection comes before the item's own block, so the block sees it.
  item->setOwnerHook([this](WRLMenuItem* chosen) { selectItem(chosen); });
  menu_->addAction(item);
}

std::vector<WRLMenuItem*> WRLNSPopUpBtn::itemArray() const {
  std::vector<WRLMenuItem*> out;
  for (QAction* action : menu_->actions())
    if (auto* item = qobject_cast<WRLMenuItem*>(action)) out.push_back(item);
  return out;
}

bool WRLNSPopUpBtn::wrl_select_item_with_represented_object(const base::Value& object) {
  for (WRLMenuItem* item : itemArray())
    if (item->representedObject() == object) {
      selectItem(item);
      return true;
    }
  selectItem(nullptr);
  return false;
}

// Sets the mark on the chosen item too: choosing a checkable item that was already on has just
// toggled it off. Null clears the marks and the title.
void WRLNSPopUpBtn::selectItem(WRLMenuItem* item) {
  selected_ = item;
  for (WRLMenuItem* each : itemArray()) each->setChecked(each == item);
  setText(item ? item->text() : QString());
}

// Counts WRLMenuItem entries only, so a separator does not shift the index; -1 when nothing is
// selected.
int WRLNSPopUpBtn::indexOfSelectedItem() const {
  const auto items = itemArray();
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i] == selected_) return static_cast<int>(i);
  return -1;
}
