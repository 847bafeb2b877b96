#pragma once
// The red background of the top area with three framed panels. Static.

#include "ui/vector/TLNVGWidget.h"

class TLNVGTopBackground : public TLNVGWidget {
 public:
  using TLNVGWidget::TLNVGWidget;
  void drawInContext(NVGcontext* vg) override;
};
