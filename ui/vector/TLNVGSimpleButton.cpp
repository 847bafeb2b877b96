/*
 * Implements a button that tracks the mouse from press to release and shows the pressed look while
 * the pointer is inside. The press starts tracking, drags switch the highlight, and the release
 * decides whether it was a click. A click goes through a fixed order: new state, callback, then
 * action. Setters that find no change skip the redraw.
 */
#include "ui/vector/TLNVGSimpleButton.h"

#include "platform/app/Application.h"
#include "platform/app/Responder.h"
#include "ui/vector/TLNVGCellSize.h"
#include "ui/vector/TLNVGDrawing.h"

TLNVGSimpleButton::TLNVGSimpleButton(QRectF frame) : TLNVGWidget(frame) {}

void TLNVGSimpleButton::setTitle(const std::string& title) {
  title_ = title;
  setNeedsDisplay();
}

void TLNVGSimpleButton::setFont(const std::optional<gfx::Font>& font) {
  if (!font) return;
  font_ = font;
  setNeedsDisplay();
}

void TLNVGSimpleButton::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  setNeedsDisplay();
}

void TLNVGSimpleButton::setState(long state) {
  if (state == state_) return;
  state_ = state;
  setNeedsDisplay();
}

void TLNVGSimpleButton::wrl_prepare_base_button(ClickBlock block) {
  click_block_ = std::move(block);
  button_type_ = 1;
}

// Type 4 makes a click toggle the state and makes state 1 draw solid black; the base type 1 does
// neither.
void TLNVGSimpleButton::wrl_prepare_onoff_button(ClickBlock block) {
  click_block_ = std::move(block);
  button_type_ = 4;
}

void TLNVGSimpleButton::setTarget(app::Responder* target) {
  target_ = target;
  // The weak pointer expires with the target, so target() can return null instead of a dangling
  // pointer. has_target_ still tells a target that is gone from one that was not set.
  target_alive_ = target ? target->lifetime() : std::weak_ptr<void>();
  has_target_ = target != nullptr;
}

app::Responder* TLNVGSimpleButton::target() const { return target_alive_.expired() ? nullptr : target_; }

void TLNVGSimpleButton::drawInContext(NVGcontext* vg) {
  const float w = static_cast<float>(frame().width()), h = static_cast<float>(frame().height());
  nvgSave(vg);
  nvgScissor(vg, 0, 0, w, h);
  const float previous = TLNVGPushAlpha(vg, enabled_ ? 1.0 : 0.5);
  gfx::Color fill = gfx::Color::calibratedRGB(0, 0, 0, 0.2);
  if (highlighted_) {
    // The pressed look wins over the on state: 0.6 black instead of 1.
    fill = gfx::Color::calibratedRGB(0, 0, 0, 0.6);
  } else if (button_type_ == 4 && state_ == 1) {
    fill = gfx::Color::calibratedRGB(0, 0, 0, 1);
  }
  nvgBeginPath(vg);
  nvgRoundedRect(vg, 1, 1, w - 2, h - 2, 10);
  nvgFillColor(vg, TLNVGColor(fill));
  nvgFill(vg);
  TLNVGDrawButtonTitle(tl_host(), vg, title_, font_, TLNVGAlignCenter, {w, h}, 1, 0);
  TLNVGPopAlpha(vg, previous);
  nvgRestore(vg);
}

void TLNVGSimpleButton::tl_mouseDown_at(QMouseEvent*, QPointF) {
  if (!enabled_) return;
  tracking_ = true;
  highlighted_ = true;
  setNeedsDisplay();
}

void TLNVGSimpleButton::tl_mouseDragged_at(QMouseEvent*, QPointF point) {
  if (!tracking_) return;
  const bool inside = bounds().contains(point);
  // Moves that stay on the same side of the edge cost no redraw.
  if (inside == highlighted_) return;
  highlighted_ = inside;
  setNeedsDisplay();
}

void TLNVGSimpleButton::tl_mouseUp_at(QMouseEvent*, QPointF point) {
  if (!tracking_) return;
  // Tracking and highlight end before any outside code runs.
  tracking_ = false;
  highlighted_ = false;
  setNeedsDisplay();
  if (!bounds().contains(point)) return;
  // Toggled before the callback, which therefore reads the new state. 1 becomes 0, and any other
  // value becomes 1.
  if (button_type_ == 4) setState(state_ == 1 ? 0 : 1);
  // The callback may release the button's tree: keep it alive to the end.
  auto self = shared_from_this();
  if (click_block_) click_block_(this);
  if (action_.empty()) return;
  if (has_target_) {
    if (app::Responder* receiver = target()) receiver->performAction(action_, nullptr);
  } else if (app::Application* application = app::Application::instance()) {
    application->sendAction(action_);
  }
}
