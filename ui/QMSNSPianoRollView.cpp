#include "ui/QMSNSPianoRollView.h"

QMSNSPianoRollView::QMSNSPianoRollView(QWidget* parent) : QMSNSView(parent) {}
