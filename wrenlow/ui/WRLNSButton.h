#pragma once
// The framework's push button. As a dynamic pop-up button it builds its menu
// anew each time it opens. Main thread only.

#include <QPushButton>
#include <functional>

#include "platform/base/Value.h"

class QMenu;

class WRLNSButton : public QPushButton {
  Q_OBJECT
 public:
  using MenuBuilder = std::function<void(QMenu& menu)>;

  explicit WRLNSButton(QWidget* parent = nullptr);

  // A plain button: no default-button look, no focus ring taken from clicks.
  void wrl_prepare_base_button();
  // Each press clears the menu, has `builder` fill it, and opens it below the button.
  void wrl_prepare_popup_dynamic_button(MenuBuilder builder);
  QMenu* popupMenu() const { return menu_; }

  // Checks the WRLMenuItem of the menu whose represented object equals `object`
  // and unchecks the others; answers whether one matched.
  static bool wrl_select_menu_item_with_object(QMenu& menu, const base::Value& object);

 private:
  void openMenu();

  MenuBuilder builder_;
  QMenu* menu_ = nullptr;
};
