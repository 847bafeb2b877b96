#include "ui/QMSNSButton.h"

#include <QMenu>
#include <functional>

#include "wrenlow/ui/WRLMenuItem.h"

QMSNSButton::QMSNSButton(QWidget* parent) : WRLNSButton(parent) { hide(); }

void QMSNSButton::wrl_prepare_popup_dynamic_button(MenuBuilder builder) {
  builder_ = builder;
  WRLNSButton::wrl_prepare_popup_dynamic_button(std::move(builder));
}

namespace {

// Every menu item of a menu and of its submenus, depth first in menu order.
void forEachItem(QMenu& menu, const std::function<bool(WRLMenuItem*)>& visit) {
  for (QAction* action : menu.actions()) {
    if (auto* item = qobject_cast<WRLMenuItem*>(action))
      if (!visit(item)) return;
    if (QMenu* sub = action->menu()) forEachItem(*sub, visit);
  }
}

// Removes the menu's items, and the submenus made for them.
void clear(QMenu& menu) {
  for (QAction* old : menu.actions()) {
    menu.removeAction(old);
    QMenu* sub = old->menu();
    if (old->parent() == &menu) old->deleteLater();
    if (sub && sub->parent() == &menu) sub->deleteLater();
  }
}

}  // namespace

void QMSNSButton::rebuild() {
  QMenu* menu = popupMenu();
  if (!menu || !builder_) return;
  clear(*menu);
  builder_(*menu);
  forEachItem(*menu, [this](WRLMenuItem* item) {
    item->setCheckable(true);
    item->setOwnerHook([this](WRLMenuItem* chosen) {
      if (!chosen->qms_not_sticky()) select(chosen);
    });
    return true;
  });
}

void QMSNSButton::select(WRLMenuItem* item) {
  if (!item) {
    selected_.reset();
    title_.reset();
    return;
  }
  selected_ = item->representedObject();
  title_ = item->text().toStdString();
}

QMenu* QMSNSButton::qms_prepared_menu() {
  rebuild();
  return popupMenu();
}

void QMSNSButton::wrl_select_menu_item_with_object(const base::Value& object) {
  QMenu* menu = popupMenu();
  if (!menu) return;
  // The items are made anew so the current choice is among them (a device
  // plugged in, a slot replaced); never under an open menu.
  if (!menu->isVisible()) rebuild();
  WRLMenuItem* match = nullptr;
  forEachItem(*menu, [&](WRLMenuItem* item) {
    if (!item->qms_not_sticky() && item->representedObject() == object) match = item;
    return match == nullptr;
  });
  select(match);
}
