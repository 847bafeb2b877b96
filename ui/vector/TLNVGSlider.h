#pragma once
// A horizontal slider with a 10-unit knob. A press on the track jumps there
// (0.75 with Alt, the Option key of the design), a press on the knob starts a
// drag; the callback hears every change the user makes. Dynamic. A slider no
// wider than its knob has no travel: its knob stays at 0 and the pointer
// changes nothing. Main thread only.

#include <functional>

#include "ui/vector/TLNVGWidget.h"

class TLNVGSlider : public TLNVGWidget {
 public:
  using SliderBlock = std::function<void(TLNVGSlider* slider, double value)>;
  static constexpr double kKnobSize = 10;

  explicit TLNVGSlider(QRectF frame = {});

  void wrl_setSliderBlock(SliderBlock block) { slider_block_ = std::move(block); }
  // Shows a value without telling the callback.
  void wrl_setSliderValue(double value) { wrl_setSliderValue_raise_event(value, false); }
  void wrl_setSliderValue_raise_event(double value, bool raise);
  double wrl_sliderValue() const { return my_value_; }
  double knob_x() const { return knob_x_; }
  QRectF tl_knob_rect() const;

  void drawInContext(NVGcontext* vg) override;
  bool tl_wantsMouse() const override { return true; }
  bool tl_acceptsFirstMouse() const override { return true; }
  void tl_mouseDown_at(QMouseEvent* event, QPointF point) override;
  void tl_mouseDragged_at(QMouseEvent* event, QPointF point) override;
  void tl_mouseUp_at(QMouseEvent* event, QPointF point) override;

 private:
  // The knob's travel: width minus the knob, never below 0.
  double travel() const;

  double my_value_ = 0;
  double knob_x_ = 0;
  SliderBlock slider_block_;
  bool dragging_knob_ = false;
  QPointF last_drag_point_;
};
