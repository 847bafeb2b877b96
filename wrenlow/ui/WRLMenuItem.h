#pragma once
// A menu item that carries a represented object and runs a block when chosen.
// Main thread only.

#include <QAction>
#include <functional>

#include "platform/base/Value.h"

class WRLMenuItem : public QAction {
  Q_OBJECT
 public:
  using ActionBlock = std::function<void(WRLMenuItem* item)>;

  explicit WRLMenuItem(const QString& title = {}, QObject* parent = nullptr);

  // Runs when the item is chosen. A block that must not keep its owner alive
  // captures it weakly.
  void setAction_block(ActionBlock block) { block_ = std::move(block); }

  const base::Value& representedObject() const { return represented_; }
  void setRepresentedObject(base::Value value) { represented_ = std::move(value); }

  // Runs the block as if the item had been chosen.
  void performAction();

  // Run before the block, for the pop-up that owns the item to select it.
  void setOwnerHook(ActionBlock hook) { ownerHook_ = std::move(hook); }

  // A not-sticky item only acts (opens a page, say): its pop-up never takes
  // it as the selection, so the title and the choice stay as they were.
  void setQms_not_sticky(bool notSticky) { notSticky_ = notSticky; }
  bool qms_not_sticky() const { return notSticky_; }

 private:
  ActionBlock block_;
  ActionBlock ownerHook_;
  base::Value represented_;
  bool notSticky_ = false;
};
