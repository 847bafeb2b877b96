#pragma once
// A small light of the keyboard widget, drawn in the dynamic pass on every
// frame, so flashing it never rebuilds the static layer. A new pulse shows
// solid yellow until it is told otherwise. Main thread only.

#include <cstdint>

#include "platform/gfx/Color.h"
#include "ui/vector/TLNVGDrawing.h"
#include "ui/vector/TLNVGKeyboardItem.h"

class TLNVGPulse : public TLNVGKeyboardItem {
 public:
  explicit TLNVGPulse(QRectF frame = {});

  // The opacity moves from where it is now to `opacity` over `seconds` with
  // `ease` (0 linear, 1 in, 2 out).
  void tl_setColor_opacity_duration_ease(const gfx::Color& color, double opacity, double seconds, std::int32_t ease);
  void tl_setOpacity_duration(double opacity, double seconds);

  void tl_draw_host_now(NVGcontext* vg, TLNVGHost* host, double now) override;
  bool tl_isPulse() const override { return true; }

  TLNVGRGBA color() const { return my_color; }
  const TLNVGAnim& opacity() const { return my_opacity; }

 private:
  void tl_set_opacity(double opacity, double seconds, std::int32_t ease);
  TLNVGRGBA my_color;
  TLNVGAnim my_opacity;
};
