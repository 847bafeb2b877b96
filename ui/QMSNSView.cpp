/*
 * Finds the document behind a view and, through it, the document controller; both lookups give
 * null when there is no QMSDocument.
 */
#include "ui/QMSNSView.h"

#include "ui/documents/QMSDocument.h"

QMSNSView::QMSNSView(QWidget* parent) : WRLView(parent) {}

QMSDocument* QMSNSView::qms_document() const { return dynamic_cast<QMSDocument*>(wrl_document()); }

std::shared_ptr<QMSDocumentController> QMSNSView::qms_document_controller() const {
  QMSDocument* document = qms_document();
  return document ? document->qms_document_controller() : nullptr;
}
