#pragma once
// The top bar's native view: owns the widgets of the scene's top area (0, 0,
// 1080, 500) and their controllers. Never shown itself. Main thread only.

#include "ui/QMSNSView.h"

class QMSNSTopView : public QMSNSView {
  Q_OBJECT
 public:
  explicit QMSNSTopView(QWidget* parent = nullptr);
};
