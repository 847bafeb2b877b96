#pragma once
// A pop-up menu button drawn in the scene. Its menu, selection and title live
// in a native button that is never shown (QMSNSButton). A press shows the
// pressed look at once, then the menu below the button; the chosen item's own
// action does the work. Static. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/Value.h"
#include "platform/gfx/Font.h"
#include "ui/QMSNSButton.h"
#include "ui/vector/TLNVGWidget.h"

class TLNVGPopupButton : public TLNVGWidget {
 public:
  explicit TLNVGPopupButton(QRectF frame = {});
  ~TLNVGPopupButton() override;

  QMSNSButton* tl_logic() const { return tl_logic_.get(); }
  const std::optional<gfx::Font>& font() const { return font_; }
  void setFont(const std::optional<gfx::Font>& font);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isHighlighted() const { return highlighted_; }

  void wrl_prepare_popup_dynamic_button(QMSNSButton::MenuBuilder builder);
  void wrl_select_menu_item_with_object(const base::Value& object);
  std::string title() const;
  QMenu* tl_menu() const;

  void drawInContext(NVGcontext* vg) override;
  bool tl_wantsMouse() const override { return true; }
  bool tl_acceptsFirstMouse() const override { return true; }
  void tl_mouseDown_at(QMouseEvent* event, QPointF point) override;

 private:
  static constexpr double kTitleIndent = 5;
  // The title as it fits on the button's one line (ended with an ellipsis when cut).
  std::string tl_fitted_title(NVGcontext* vg, double width) const;

  std::unique_ptr<QMSNSButton> tl_logic_;
  std::optional<gfx::Font> font_;
  bool enabled_ = true;
  bool highlighted_ = false;
};
