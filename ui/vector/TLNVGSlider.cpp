/*
 * Maps a value to the knob's left edge and back by way of the travel, the width less the knob. A
 * press either takes hold of the knob or jumps to the pressed place; drags then move the knob by
 * the pointer's steps. Setting a value from code uses the same path as a jump, with a flag that
 * decides whether the callback runs.
 */
#include "ui/vector/TLNVGSlider.h"

#include <QMouseEvent>
#include <algorithm>

#include "ui/vector/TLNVGDrawing.h"

TLNVGSlider::TLNVGSlider(QRectF frame) : TLNVGWidget(frame) { setTl_dynamic(true); }

double TLNVGSlider::travel() const { return std::max(0.0, frame().width() - kKnobSize); }

QRectF TLNVGSlider::tl_knob_rect() const {
  return {knob_x_, frame().height() * 0.5 - kKnobSize / 2, kKnobSize, kKnobSize};
}

// Expects a value from 0 to 1. At width 110 the travel is 100, so 0.75 puts the knob at 75. The
// callback runs on request even when the knob did not move.
void TLNVGSlider::wrl_setSliderValue_raise_event(double value, bool raise) {
  my_value_ = value;
  const double x = travel() * value;
  if (x != knob_x_) {
    knob_x_ = x;
    setNeedsDisplay();
  }
  if (raise && slider_block_) slider_block_(this, my_value_);
}

void TLNVGSlider::drawInContext(NVGcontext* vg) {
  const float w = static_cast<float>(frame().width()), h = static_cast<float>(frame().height());
  nvgBeginPath(vg);
  nvgRoundedRect(vg, 0, h * 0.5f - 4, w, 8, 3);
  nvgFillColor(vg, TLNVGColor(gfx::Color::deviceHSB(41.0 / 360, 0, 0, 0.1)));
  nvgFill(vg);
  nvgStrokeWidth(vg, 2);
  nvgStrokeColor(vg, TLNVGColor(gfx::Color::deviceHSB(0.6036111111111111, 0, 0, 0.3)));
  nvgStroke(vg);
  const QRectF knob = tl_knob_rect();
  nvgSave(vg);
  nvgScissor(vg, float(knob.x()), float(knob.y()), float(knob.width()), float(knob.height()));
  nvgBeginPath(vg);
  nvgRoundedRect(vg, float(knob.x()), float(knob.y()), float(knob.width()), float(knob.height()), 5);
  nvgFillColor(vg, TLNVGColor(gfx::Color::deviceHSB(41.0 / 360, 0, 1, 1)));
  nvgFill(vg);
  nvgRestore(vg);
}

void TLNVGSlider::tl_mouseDown_at(QMouseEvent* event, QPointF p) {
  if (tl_knob_rect().contains(p)) {
    dragging_knob_ = true;
    // The knob stays where it is on this press; only the starting point is kept for the drag.
    last_drag_point_ = p;
    return;
  }
  dragging_knob_ = false;
  const double span = travel();
  if (span <= 0) return;
  const bool option = event && (event->modifiers() & Qt::AltModifier);
  // The last knob's width of the track would give more than 1.
  const double value = option ? 0.75 : std::clamp(p.x() / span, 0.0, 1.0);
  wrl_setSliderValue_raise_event(value, true);
}

void TLNVGSlider::tl_mouseDragged_at(QMouseEvent*, QPointF p) {
  if (!dragging_knob_) return;
  const double w = frame().width();
  if (p.x() < 0 || p.x() > w) return;
  const double span = travel();
  // Adding the pointer's step keeps the grabbed spot of the knob under the pointer. Grabbed at 52
  // with the knob at 50, a move to 60 gives 58.
  knob_x_ = std::min(span, std::max(0.0, p.x() - last_drag_point_.x() + knob_x_));
  last_drag_point_ = p;
  setNeedsDisplay();
  if (slider_block_ && span > 0) {
    my_value_ = knob_x_ / span;
    slider_block_(this, my_value_);
  }
}

void TLNVGSlider::tl_mouseUp_at(QMouseEvent*, QPointF) { dragging_knob_ = false; }
