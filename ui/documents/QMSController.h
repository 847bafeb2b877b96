#pragma once
// The base of the controllers that belong to one document (view controllers):
// made with its document, holds it weakly and reaches the document controller
// through it. Main thread only.

#include <memory>

class QMSDocument;
class QMSDocumentController;

class QMSController {
 public:
  virtual ~QMSController() = default;

  void initControllerWithDocument(QMSDocument* document);
  // None once the document is gone.
  QMSDocument* qms_document() const;
  std::shared_ptr<QMSDocumentController> qms_document_controller() const;

 private:
  QMSDocument* document_ = nullptr;
  std::weak_ptr<void> alive_;
};
