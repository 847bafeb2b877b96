#pragma once
// What the coordinator needs of the document it binds: the project document's
// own center, undo manager and error sheet, plus its project controller and
// name. The document system's controller implements it. Main thread only.

#include <memory>
#include <string>

#include "engine/core/QMSProjectDocument.h"

class QMSProjectInfoController;

class QMSAudioManagerDocument : public QMSProjectDocument {
 public:
  virtual const std::shared_ptr<QMSProjectInfoController>& qms_project_info_controller() const = 0;
  // The name the document shows (window title); empty once it is gone.
  virtual std::string qms_document_name() const = 0;
};
