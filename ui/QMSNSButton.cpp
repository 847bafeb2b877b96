#include "ui/QMSNSButton.h"

#include <QMenu>

#include "wrenlow/ui/WRLMenuItem.h"

QMSNSButton::QMSNSButton(QWidget* parent) : WRLNSButton(parent) { hide(); }

void QMSNSButton::wrl_prepare_popup_dynamic_button(MenuBuilder builder) {
  builder_ = builder;
  WRLNSButton::wrl_prepare_popup_dynamic_button(std::move(builder));
}

void QMSNSButton::rebuild() {
  QMenu* menu = popupMenu();
  if (!menu || !builder_) return;
  for (QAction* old : menu->actions()) {
    menu->removeAction(old);
    if (old->parent() == menu) old->deleteLater();
  }
  builder_(*menu);
  for (QAction* action : menu->actions())
    if (auto* item = qobject_cast<WRLMenuItem*>(action)) {
      item->setCheckable(true);
      item->setOwnerHook([this](WRLMenuItem* chosen) { select(chosen); });
    }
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
  QMenu* menu = popupMenu();
  if (menu && selected_) WRLNSButton::wrl_select_menu_item_with_object(*menu, *selected_);
  return menu;
}

void QMSNSButton::wrl_select_menu_item_with_object(const base::Value& object) {
  QMenu* menu = popupMenu();
  if (!menu) return;
  if (menu->actions().isEmpty()) rebuild();
  WRLMenuItem* match = nullptr;
  for (QAction* action : menu->actions()) {
    auto* item = qobject_cast<WRLMenuItem*>(action);
    if (item && item->representedObject() == object) {
      match = item;
      break;
    }
  }
  select(match);
  WRLNSButton::wrl_select_menu_item_with_object(*menu, object);
}
