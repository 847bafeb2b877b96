#pragma once
// The base of the view controllers of one document: a document controller
// (QMSController) that also knows its view. Main thread only.

#include <QPointer>

#include "ui/documents/QMSController.h"

class QMSNSView;

class QMSViewController : public QMSController {
 public:
  // The view belongs to its window; the controller only points at it and
  // answers none once the view is gone.
  void qms_setView(QMSNSView* view);
  QMSNSView* qms_view() const;

 private:
  QPointer<QMSNSView> my_view;
};
