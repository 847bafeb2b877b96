/*
 * Stores and returns a controller's view through a self-clearing pointer.
 */
#include "ui/QMSViewController.h"

#include "ui/QMSNSView.h"

void QMSViewController::qms_setView(QMSNSView* view) { my_view = view; }

QMSNSView* QMSViewController::qms_view() const { return my_view.data(); }
