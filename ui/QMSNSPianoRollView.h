#pragma once
// The keyboard strip's native view: owns the widgets of the scene's bottom
// strip (0, 500, 1080, 80) and their controllers. Never shown itself. Main thread only.

#include "ui/QMSNSView.h"

class QMSNSPianoRollView : public QMSNSView {
  Q_OBJECT
 public:
  explicit QMSNSPianoRollView(QWidget* parent = nullptr);
};
