/*
 * Keeps undo actions as a last-in, first-out stack beside a signed count of changes. Registering
 * pushes an entry and counts up; undo pops one, runs it and counts down. While an action runs, the
 * undoing flag turns registering, naming and a nested undo into no-ops.
 */
#include "wrenlow/WRLUndoManager.h"

#include <algorithm>

void WRLUndoManager::registerUndoWithTarget(const void* target, Action action) {
  // What an undo registers would be its redo, and undone changes offer none.
  if (undoing_ || !action) return;
  stack_.push_back({target, std::move(action), {}});
  updateChangeCount(Change::Done);
}

void WRLUndoManager::setActionName(const std::string& name) {
  if (undoing_ || stack_.empty()) return;
  stack_.back().name = name;
}

std::string WRLUndoManager::undoActionName() const { return stack_.empty() ? std::string() : stack_.back().name; }

void WRLUndoManager::undo() {
  if (undoing_ || stack_.empty()) return;
  // Moved out before it runs, so an action that clears the stack does not destroy the function it
  // is running in.
  Entry entry = std::move(stack_.back());
  stack_.pop_back();
  // Resets the flag even when the action throws; otherwise later registrations would be dropped.
  struct Undoing {
    bool& flag;
    explicit Undoing(bool& f) : flag(f) { flag = true; }
    ~Undoing() { flag = false; }
  };
  {
    Undoing scope(undoing_);
    entry.action();
  }
  updateChangeCount(Change::Undone);
}

void WRLUndoManager::removeAllActions() { stack_.clear(); }

void WRLUndoManager::removeAllActionsWithTarget(const void* target) {
  std::erase_if(stack_, [target](const Entry& e) { return e.target == target; });
}

void WRLUndoManager::updateChangeCount(Change change) {
  switch (change) {
    case Change::Done: ++changeCount_; break;
    // Can go below zero: undoing a change made before the last save gives -1, which still counts
    // as edited.
    case Change::Undone: --changeCount_; break;
    case Change::Cleared: changeCount_ = 0; break;
  }
  if (observer_) observer_();
}
