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
};

}  // namespace app
