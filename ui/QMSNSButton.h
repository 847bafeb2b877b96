#pragma once
// The logic object of the vector pop-up button: it builds the pop-up's menu
// (anew each time it opens), keeps the selected item by its represented
// object (compared by value) and gives the title to draw. It is never placed
// in a window. Main thread only.

#include <optional>
#include <string>

#include "platform/base/Value.h"
#include "platform/gfx/Font.h"
#include "wrenlow/ui/WRLNSButton.h"

class QMenu;
class WRLMenuItem;

class QMSNSButton : public WRLNSButton {
  Q_OBJECT
 public:
  explicit QMSNSButton(QWidget* parent = nullptr);

  // `builder` fills the menu with WRLMenuItems; choosing one selects it, then
  // runs the action its builder gave it.
  void wrl_prepare_popup_dynamic_button(MenuBuilder builder);
  // Selects the item whose represented object equals `object`, searching
  // submenus too, in the menu built anew (unless it is open); none matching
  // leaves nothing selected. Not-sticky items are never selected.
  void wrl_select_menu_item_with_object(const base::Value& object);
  // Builds the menu anew; the menu to show. Its ticks are the ones its
  // builder gave: the selection only names the title.
  QMenu* qms_prepared_menu();
  // The key "my_menu": the pop-up's menu as last built.
  QMenu* my_menu() const { return popupMenu(); }

  // The selected item's title, none when nothing is selected.
  std::optional<std::string> title() const { return title_; }

  const std::optional<gfx::Font>& vectorFont() const { return font_; }
  void setVectorFont(const gfx::Font& font) { font_ = font; }

 private:
  void rebuild();
  void select(WRLMenuItem* item);

  MenuBuilder builder_;
  std::optional<base::Value> selected_;
  std::optional<std::string> title_;
  std::optional<gfx::Font> font_;
};
