#pragma once
// A native label over the scene that takes no presses: they reach the scene
// host, and so the widget, beneath it. Main thread only.

#include "wrenlow/ui/WRLNSLabelField.h"

class TLNVGOverlayLabel : public WRLNSLabelField {
  Q_OBJECT
 public:
  explicit TLNVGOverlayLabel(const QString& text = {}, QWidget* parent = nullptr);
};
