#include "wrenlow/ui/WRLMenuItem.h"

WRLMenuItem::WRLMenuItem(const QString& title, QObject* parent) : QAction(title, parent) {
  connect(this, &QAction::triggered, this, [this] { performAction(); });
}

void WRLMenuItem::performAction() {
  // A copy: the block may replace itself or delete the menu.
  if (ownerHook_) ownerHook_(this);
  ActionBlock block = block_;
  if (block) block(this);
}
