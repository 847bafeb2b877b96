#include "ui/QMSNSTopView.h"

QMSNSTopView::QMSNSTopView(QWidget* parent) : QMSNSView(parent) {}
