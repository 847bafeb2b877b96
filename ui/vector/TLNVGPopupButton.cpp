/*
 * Draws a pop-up button in the scene while a native button holds its menu, selection and title.
 * Font, enabled state and menu builder are passed on to that button, and drawing reads the title
 * back from it, so the text has one owner. A press runs the menu inside the mouse handler and
 * returns when the menu closes, so the highlight is set and cleared within that one call.
 */
#include "ui/vector/TLNVGPopupButton.h"

#include <QMenu>
#include <QWidget>

#include "ui/vector/TLNVGCellSize.h"
#include "ui/vector/TLNVGDrawing.h"
#include "ui/vector/TLNVGHost.h"

TLNVGPopupButton::TLNVGPopupButton(QRectF frame) : TLNVGWidget(frame), tl_logic_(std::make_unique<QMSNSButton>()) {
  tl_logic_->setEnabled(true);
}

TLNVGPopupButton::~TLNVGPopupButton() = default;

void TLNVGPopupButton::setFont(const std::optional<gfx::Font>& font) {
  // No font means keep the current one: a font once set can be replaced but not removed.
  if (!font) return;
  font_ = font;
  tl_logic_->setVectorFont(*font);
  setNeedsDisplay();
}

void TLNVGPopupButton::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  tl_logic_->setEnabled(enabled);
  setNeedsDisplay();
}

void TLNVGPopupButton::wrl_prepare_popup_dynamic_button(QMSNSButton::MenuBuilder builder) {
  tl_logic_->wrl_prepare_popup_dynamic_button(std::move(builder));
  setNeedsDisplay();
}

void TLNVGPopupButton::wrl_select_menu_item_with_object(const base::Value& object) {
  // Choosing the item that is already shown leaves the title equal, and then no redraw is asked
  // for.
  const std::string before = title();
  tl_logic_->wrl_select_menu_item_with_object(object);
  if (title() != before) setNeedsDisplay();
}

std::string TLNVGPopupButton::title() const { return tl_logic_->title().value_or(std::string()); }

QMenu* TLNVGPopupButton::tl_menu() const { return tl_logic_->my_menu(); }

// Measures with the font the title is drawn in. A button 100 wide passes 95 after the 5 of indent,
// and the text gets 91 less the cell's insets.
std::string TLNVGPopupButton::tl_fitted_title(NVGcontext* vg, double width) const {
  TLNVGHost* host = tl_host();
  const std::string text = title();
  const gfx::Font face = TLNVGButtonTitleFont(font_);
  const int fontId = host ? host->tl_fontIdFor(&face) : -1;
  // Without a host the id is -1, so this return also protects the host call below. The text then
  // goes back uncut.
  if (!vg || fontId < 0 || text.empty()) return text;
  nvgSave(vg);
  nvgFontFaceId(vg, fontId);
  nvgFontSize(vg, host->tl_fontSizeFor(&face));
  // The room the title's cell leaves for its one line.
  const double room = width - TLNVGCellMetricsFor(face).horizontalInsets - 4;
  std::string fitted = tl_ellipsized(text, room, [vg](const std::string& t) {
    return static_cast<double>(nvgTextBounds(vg, 0, 0, t.data(), t.data() + t.size(), nullptr));
  });
  nvgRestore(vg);
  return fitted;
}

void TLNVGPopupButton::drawInContext(NVGcontext* vg) {
  const float w = static_cast<float>(frame().width()), h = static_cast<float>(frame().height());
  nvgSave(vg);
  nvgScissor(vg, 0, 0, w, h);
  const float previous = TLNVGPushAlpha(vg, enabled_ ? 1.0 : 0.5);
  if (highlighted_) {
    const NVGcolor white = TLNVGColor(gfx::Color::calibratedRGB(1, 1, 1, 0.2));
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 1, 1, w - 2, h - 2, 10);
    nvgFillColor(vg, white);
    nvgFill(vg);
    nvgStrokeColor(vg, white);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
  }
  TLNVGDrawButtonTitle(tl_host(), vg, tl_fitted_title(vg, w - kTitleIndent), font_, TLNVGAlignLeft, {w, h}, 2,
                       kTitleIndent);
  TLNVGPopAlpha(vg, previous);
  nvgRestore(vg);
}

void TLNVGPopupButton::tl_mouseDown_at(QMouseEvent*, QPointF) {
  TLNVGHost* host = tl_host();
  if (!enabled_ || !host || !tl_menu()) return;
  highlighted_ = true;
  setNeedsDisplay();
  // The pressed look is on screen before the menu takes over the main loop.
  host->tl_renderNow();
  const QRectF inScene = tl_rectInScene();
  // The gap of 5 is added in scene units, before the conversion to view points.
  const QPointF anchor = host->tl_viewPointFromScene({inScene.x(), inScene.y() + inScene.height() + 5});
  QMenu* menu = tl_logic_->qms_prepared_menu();
  // The tree may be released while the menu runs.
  auto self = shared_from_this();
  if (QWidget* view = host->tl_native_view()) {
    menu->exec(view->mapToGlobal(anchor.toPoint()));
  } else {
    menu->exec(anchor.toPoint());
  }
  // exec() returns once the menu has closed, so no mouse-up handler is needed to end the pressed
  // look.
  highlighted_ = false;
  setNeedsDisplay();
}
