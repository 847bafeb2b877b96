#pragma once
// A document's undo manager as the Edit menu sees it.

#include <string>

namespace app {

class UndoSource {
 public:
  virtual ~UndoSource() = default;
  virtual bool canUndo() const = 0;
  virtual std::string undoActionName() const = 0;
  virtual void undo() = 0;
  virtual bool canRedo() const = 0;
  virtual std::string redoActionName() const = 0;
  virtual void redo() = 0;

  // The Edit menu's titles: "Undo", or "Undo NAME" with the action's name. A
  // source whose texts follow the language replaces them whole, since word
  // order differs between languages.
  // The name shows only while there is something to undo or redo.
  virtual std::string undoMenuTitle() const {
    const std::string name = canUndo() ? undoActionName() : std::string();
    return name.empty() ? "Undo" : "Undo " + name;
  }
  virtual std::string redoMenuTitle() const {
    const std::string name = canRedo() ? redoActionName() : std::string();
    return name.empty() ? "Redo" : "Redo " + name;
  }
};

}  // namespace app
