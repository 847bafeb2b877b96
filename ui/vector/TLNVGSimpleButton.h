#pragma once
// A push button (type 1) or an on/off button (type 4) with a title. A click
// completes only when released inside; it then toggles an on/off button, runs
// the click callback and sends the action to the target (the responder chain
// without one; nothing when the target is gone). Static. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/gfx/Font.h"
#include "ui/vector/TLNVGWidget.h"

namespace app {
class Responder;
}

class TLNVGSimpleButton : public TLNVGWidget {
 public:
  using ClickBlock = std::function<void(TLNVGSimpleButton* button)>;

  explicit TLNVGSimpleButton(QRectF frame = {});

  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  const std::optional<gfx::Font>& font() const { return font_; }
  void setFont(const std::optional<gfx::Font>& font);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  long state() const { return state_; }
  void setState(long state);

  void wrl_prepare_base_button(ClickBlock block);
  void wrl_prepare_onoff_button(ClickBlock block);
  unsigned wrl_button_type() const { return button_type_; }

  void setTarget(app::Responder* target);
  app::Responder* target() const;
  const std::string& action() const { return action_; }
  void setAction(std::string action) { action_ = std::move(action); }

  bool isHighlighted() const { return highlighted_; }

  void drawInContext(NVGcontext* vg) override;
  bool tl_wantsMouse() const override { return true; }
  bool tl_acceptsFirstMouse() const override { return true; }
  void tl_mouseDown_at(QMouseEvent* event, QPointF point) override;
  void tl_mouseDragged_at(QMouseEvent* event, QPointF point) override;
  void tl_mouseUp_at(QMouseEvent* event, QPointF point) override;

 private:
  std::string title_;
  std::optional<gfx::Font> font_;
  bool enabled_ = true;
  long state_ = 0;
  unsigned button_type_ = 0;
  ClickBlock click_block_;
  app::Responder* target_ = nullptr;
  std::weak_ptr<void> target_alive_;
  bool has_target_ = false;
  std::string action_;
  bool highlighted_ = false;
  bool tracking_ = false;
};
