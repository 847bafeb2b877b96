/*
 * Checks an undo stack that never offers redo, together with the change count that tells whether a
 * document is edited. Registering an action raises the count, undoing lowers it, and a save clears
 * it without emptying the stack. Actions belong to a target address, by which they can be removed.
 */
#include <gtest/gtest.h>

#include "wrenlow/WRLUndoManager.h"

namespace {

TEST(WRLUndoManagerTest, UndoRunsTheLatestActionAndOffersNoRedo) {
  WRLUndoManager undo;
  int value = 0;
  int target = 0;
  // Each call captures the value it replaces. set(5) stores 0 and set(7) stores 5, so two undos
  // bring the value from 7 to 5 and then to 0.
  auto set = [&](int v, const std::string& name) {
    const int previous = value;
    // Each undo action tries to register its redo, as a setter called from undo would.
    undo.registerUndoWithTarget(&target, [&, previous] {
      // Registrations made while an undo runs must be dropped. If one were kept, the next undo
      // would hit this failure and the count would not fall from 2 to 0.
      undo.registerUndoWithTarget(&target, [] { FAIL() << "a redo ran"; });
      undo.setActionName("Redo");
      value = previous;
    });
    undo.setActionName(name);
    value = v;
  };
  set(5, "Change Key");
  set(7, "Change Mode");
  EXPECT_EQ(undo.undoActionName(), "Change Mode");
  EXPECT_EQ(undo.changeCount(), 2);

  undo.undo();
  EXPECT_EQ(value, 5);
  EXPECT_FALSE(undo.canRedo());
  EXPECT_EQ(undo.undoActionName(), "Change Key");
  undo.undo();
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(undo.canUndo());
  EXPECT_EQ(undo.undoActionName(), "");
  EXPECT_EQ(undo.changeCount(), 0);
  EXPECT_FALSE(undo.isDocumentEdited());
  undo.undo();  // nothing left: no effect
  EXPECT_EQ(undo.changeCount(), 0);
}

TEST(WRLUndoManagerTest, ChangeCountFollowsPlainChangesUndoAndSave) {
  WRLUndoManager undo;
  int observed = 0;
  undo.setChangeObserver([&] { ++observed; });
  undo.updateChangeCount(WRLUndoManager::Change::Done);  // a change without undo
  EXPECT_TRUE(undo.isDocumentEdited());
  EXPECT_FALSE(undo.canUndo());
  undo.updateChangeCount(WRLUndoManager::Change::Cleared);  // saved
  EXPECT_FALSE(undo.isDocumentEdited());
  undo.registerUndoWithTarget(this, [] {});
  undo.updateChangeCount(WRLUndoManager::Change::Cleared);
  undo.undo();  // undoing past the save differs from the file again
  EXPECT_TRUE(undo.isDocumentEdited());
  // Five notifications: the plain change, the first save, the registration, the second save and
  // the undo.
  EXPECT_EQ(observed, 5);
}

TEST(WRLUndoManagerTest, RemovesOneTargetsActionsOrAll) {
  WRLUndoManager undo;
  int a = 0, b = 0;
  std::vector<char> ran;
  undo.registerUndoWithTarget(&a, [&] { ran.push_back('a'); });
  undo.registerUndoWithTarget(&b, [&] { ran.push_back('b'); });
  undo.setActionName("B");
  undo.registerUndoWithTarget(&a, [&] { ran.push_back('A'); });
  // Takes out a's actions on both sides of b's, so b's action becomes the latest and its name
  // shows again.
  undo.removeAllActionsWithTarget(&a);
  EXPECT_EQ(undo.undoActionName(), "B");
  undo.undo();
  EXPECT_FALSE(undo.canUndo());
  EXPECT_EQ(ran, std::vector<char>{'b'});
  undo.registerUndoWithTarget(&a, [&] { ran.push_back('x'); });
  undo.removeAllActions();
  EXPECT_FALSE(undo.canUndo());
}

}  // namespace
