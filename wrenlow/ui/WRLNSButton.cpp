/*
 * Rebuilds the pop-up's menu on each click: openMenu drops the old actions, lets the stored
 * builder add new ones and shows the result.
 */
#include "wrenlow/ui/WRLNSButton.h"

#include <QMenu>

#include "wrenlow/ui/WRLMenuItem.h"

WRLNSButton::WRLNSButton(QWidget* parent) : QPushButton(parent) {}

void WRLNSButton::wrl_prepare_base_button() {
  setAutoDefault(false);
  setDefault(false);
  setFocusPolicy(Qt::TabFocus);
}

void WRLNSButton::wrl_prepare_popup_dynamic_button(MenuBuilder builder) {
  wrl_prepare_base_button();
  builder_ = std::move(builder);
  // A second call only swaps the builder; connecting again would run openMenu twice per click.
  if (!menu_) {
    menu_ = new QMenu(this);
    connect(this, &QPushButton::clicked, this, [this] { openMenu(); });
  }
}

void WRLNSButton::openMenu() {
  if (!menu_ || !builder_) return;
  for (QAction* old : menu_->actions()) {
    menu_->removeAction(old);
    // Only actions the menu owns are deleted, and not before control returns to the event loop, in
    // case one is still running.
    if (old->parent() == menu_) old->deleteLater();
  }
  builder_(*menu_);
  menu_->popup(mapToGlobal(QPoint(0, height())));
}

bool WRLNSButton::wrl_select_menu_item_with_object(QMenu& menu, const base::Value& object) {
  bool matched = false;
  for (QAction* action : menu.actions()) {
    auto* item = qobject_cast<WRLMenuItem*>(action);
    if (!item) continue;
    // When several items carry an equal object, only the first is checked.
    const bool on = !matched && item->representedObject() == object;
    item->setCheckable(true);
    item->setChecked(on);
    matched = matched || on;
  }
  return matched;
}
