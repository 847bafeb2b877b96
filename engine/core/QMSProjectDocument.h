#pragma once
// What the project controller needs of its document: the document's own event
// center, its undo manager (which also keeps its edited state) and the error
// sheet on its window. The document system implements it. Main thread only.

#include <functional>
#include <memory>

#include "wrenlow/WRLEventCenter.h"
#include "wrenlow/WRLLog.h"
#include "wrenlow/WRLUndoManager.h"

class QMSProjectDocument {
 public:
  virtual ~QMSProjectDocument() = default;

  virtual std::shared_ptr<WRLEventCenter> qms_notification_center() const = 0;
  virtual WRLUndoManager& qms_undo_manager() = 0;
  // Shows the error as a sheet on the document window; `completion` runs when
  // the user dismisses it.
  virtual void qms_error_completionHandler(const WRLError& error, std::function<void()> completion) = 0;
};
