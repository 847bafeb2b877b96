/*
 * Pairs a plain document pointer with a weak lifetime token, and hands the pointer out only while
 * the token is alive, so a destroyed document, or none set, reads as null.
 */
#include "ui/documents/QMSController.h"

#include "ui/documents/QMSDocument.h"

void QMSController::initControllerWithDocument(QMSDocument* document) {
  document_ = document;
  alive_ = document ? document->lifetime() : std::weak_ptr<void>();
}

QMSDocument* QMSController::qms_document() const { return alive_.expired() ? nullptr : document_; }

std::shared_ptr<QMSDocumentController> QMSController::qms_document_controller() const {
  QMSDocument* document = qms_document();
  return document ? document->qms_document_controller() : nullptr;
}
