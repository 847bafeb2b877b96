#pragma once
// A document's undo stack. An undone change offers no redo: whatever an undo
// action registers while it runs is dropped. The change count tells the
// document whether it differs from its last save: a registered change or a plain
// change (one without undo) counts up, an undo counts down, a save clears it.
// Main thread only.

#include <functional>
#include <string>
#include <vector>

class WRLUndoManager {
 public:
  using Action = std::function<void()>;
  enum class Change { Done, Undone, Cleared };

  // Pushes an undo action for the target; counts as one change.
  void registerUndoWithTarget(const void* target, Action action);
  // Names the most recent undo action (the "Undo <name>" of the menu).
  void setActionName(const std::string& name);

  bool canUndo() const { return !stack_.empty(); }
  bool canRedo() const { return false; }
  // The name of the action undo would run; empty when there is none.
  std::string undoActionName() const;
  bool isUndoing() const { return undoing_; }

  // Runs the most recent undo action (after taking it off the stack).
  void undo();

  void removeAllActions();
  void removeAllActionsWithTarget(const void* target);

  // Counts a change made without undo (Done), an undo (Undone) or a save (Cleared).
  void updateChangeCount(Change change);
  long changeCount() const { return changeCount_; }
  bool isDocumentEdited() const { return changeCount_ != 0; }
  // Called after every change of the count (autosave follows it).
  void setChangeObserver(std::function<void()> observer) { observer_ = std::move(observer); }

 private:
  struct Entry {
    const void* target;
    Action action;
    std::string name;
  };
  std::vector<Entry> stack_;
  bool undoing_ = false;
  long changeCount_ = 0;
  std::function<void()> observer_;
};
