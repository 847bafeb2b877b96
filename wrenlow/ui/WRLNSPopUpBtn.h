#pragma once
// A pop-up button: a menu of WRLMenuItem, one of them selected and shown as the
// button's title. Choosing an item selects it, then runs its block.
// Main thread only.

#include <QPushButton>
#include <vector>

#include "platform/base/Value.h"

class QMenu;
class WRLMenuItem;

class WRLNSPopUpBtn : public QPushButton {
  Q_OBJECT
 public:
  explicit WRLNSPopUpBtn(QWidget* parent = nullptr);

  // The button takes the items (they become children of its menu).
  void setMenuItems(const std::vector<WRLMenuItem*>& items);
  void addItem(WRLMenuItem* item);
  std::vector<WRLMenuItem*> itemArray() const;

  // Selects the first item whose represented object equals `object`; with none
  // equal nothing is selected. True when an item was selected.
  bool wrl_select_item_with_represented_object(const base::Value& object);
  void selectItem(WRLMenuItem* item);
  WRLMenuItem* selectedItem() const { return selected_; }
  int indexOfSelectedItem() const;

 private:
  QMenu* menu_;
  WRLMenuItem* selected_ = nullptr;
};
