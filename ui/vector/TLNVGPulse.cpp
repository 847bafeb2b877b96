/*
 * Keeps one color and one animated opacity, and paints a rounded light from them. The setters
 * restart the opacity animation and report its length to the base class; each draw then works out
 * the opacity for the time it is given.
 */
#include "ui/vector/TLNVGPulse.h"

#include "ui/vector/TLNVGNamedColors.h"

TLNVGPulse::TLNVGPulse(QRectF frame) {
  setFrame(frame);
  const gfx::Color yellow = tlcolors::yellow();
  my_color = TLNVGRGBAFrom(&yellow, 1);
  my_opacity.to = 1;
}

void TLNVGPulse::tl_setColor_opacity_duration_ease(const gfx::Color& color, double opacity, double seconds,
                                                   std::int32_t ease) {
  my_color = TLNVGRGBAFrom(&color, 1);
  tl_set_opacity(opacity, seconds, ease);
}

void TLNVGPulse::tl_setOpacity_duration(double opacity, double seconds) { tl_set_opacity(opacity, seconds, 0); }

void TLNVGPulse::tl_set_opacity(double opacity, double seconds, std::int32_t ease) {
  TLNVGAnimSet(&my_opacity, ease, static_cast<float>(opacity), seconds, tl_now());
  tl_dynamic_item_changed(seconds);
}

void TLNVGPulse::tl_draw_host_now(NVGcontext* vg, TLNVGHost*, double now) {
  const float v = TLNVGAnimValue(now, my_opacity);
  // Written as a negation so that a NaN opacity draws nothing, like 0.
  if (!(v > 0)) return;
  const QRectF f = frame();
  TLNVGRGBA shown = my_color;
  shown.a *= v;
  nvgBeginPath(vg);
  // The path uses the frame's own x and y, not an origin at 0, 0.
  nvgRoundedRect(vg, static_cast<float>(f.x()), static_cast<float>(f.y()), static_cast<float>(f.width()),
                 static_cast<float>(f.height()), 3);
  nvgFillColor(vg, TLNVGColorFromRGBA(shown));
  nvgFill(vg);
}
