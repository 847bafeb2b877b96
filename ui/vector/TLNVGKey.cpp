/*
 * Paints one piano key and works out its light from stored values instead of stepping an
 * animation. qms_selected stores start and end colours for a gradient, a start time and a length,
 * then asks the keyboard for frames; each draw mixes the colours for the time it is handed, and a
 * time of infinity gives the end colours. Call qms_in_key_root before qms_selected: the light's
 * hue is picked there and kept until the next call.
 */
#include "ui/vector/TLNVGKey.h"

#include <algorithm>

#include "theory/QMSKeyInfo.h"
#include "ui/vector/TLNVGKeyboard.h"
#include "ui/vector/TLNVGNamedColors.h"

namespace {

constexpr double kChange = 0.3;

const gfx::Font& nameFont() {
  static const gfx::Font font = gfx::Font::named("AvenirNext-Medium", 8).value_or(gfx::Font::systemFont(8));
  return font;
}

}  // namespace

TLNVGKey::TLNVGKey(std::weak_ptr<QMSKeyInfo> keyInfo, bool black, QRectF frame)
    : my_black(black), my_key_info(std::move(keyInfo)) {
  setFrame(frame);
}

// The name is copied here, so a later change in the key's info shows only after another call or
// setTl_note_name. With the info gone the name is empty and the draw skips it.
void TLNVGKey::qms_prepare_layer() {
  auto info = qms_key_info();
  my_note_name = !my_black && info ? info->qms_note_name() : std::string();
  text_x = 6;
  text_opacity.to = 0;
}

TLNVGRGBA TLNVGKey::tl_sel_top(double t) const {
  return TLNVGRGBALerp(sel_from_top, sel_to_top, tl_change_factor(t, sel_start, duration));
}

TLNVGRGBA TLNVGKey::tl_sel_bottom(double t) const {
  return TLNVGRGBALerp(sel_from_bottom, sel_to_bottom, tl_change_factor(t, sel_start, duration));
}

void TLNVGKey::qms_selected(bool selected) {
  // Scales the targets, so unlighting heads for the chosen hue at strength 0. in_key wins over
  // in_root when both are set.
  const double s = selected ? 1 : 0;
  const double now = tl_now();
  TLNVGRGBA top, bottom;
  if (in_key) {
    const gfx::Color blue = tlcolors::blue(), cyan = tlcolors::cyan();
    top = TLNVGRGBAFrom(&blue, s);
    bottom = TLNVGRGBAFrom(&cyan, 0.25 * s);
    text_x = 6;
  } else if (in_root) {
    const gfx::Color blue = tlcolors::blue(), purple = tlcolors::hsb(5.0 / 6, 1, 1);
    top = TLNVGRGBAFrom(&blue, s);
    bottom = TLNVGRGBAFrom(&purple, 0.25 * s);
    text_x = 5;
  } else {
    const gfx::Color orange = tlcolors::orange();
    top = TLNVGRGBAFrom(&orange, std::min(2 * s, 1.0));
    bottom = TLNVGRGBAFrom(&orange, 0.5 * s);
    text_x = 5;
  }
  // An interrupted change goes on from where it is.
  sel_from_top = tl_sel_top(now);
  sel_from_bottom = tl_sel_bottom(now);
  // Overwritten only after both starts are read, since tl_sel_top and tl_sel_bottom work from
  // these fields. A key let go 0.15 s into its 0.3 s lighting starts from the halfway mix.
  sel_to_top = top;
  sel_to_bottom = bottom;
  sel_start = now;
  duration = kChange;
  TLNVGAnimSet(&text_opacity, 0, static_cast<float>(s), kChange, now);
  tl_item_changed(kChange);
}

void TLNVGKey::qms_in_key_root(bool inKey, bool inRoot) {
  in_key = inKey;
  in_root = inRoot;
  if (inRoot) text_x = 5;
  tl_item_changed(0);
}

void TLNVGKey::tl_draw_host_now(NVGcontext* vg, TLNVGHost* host, double now) {
  const float w = static_cast<float>(frame().width()), h = static_cast<float>(frame().height());
  nvgSave(vg);
  nvgTranslate(vg, static_cast<float>(frame().x()), static_cast<float>(frame().y()));

  nvgBeginPath(vg);
  nvgRoundedRect(vg, 0, 0, w, h, my_black ? 1 : 2);
  nvgFillColor(vg, my_black ? nvgRGBAf(0, 0, 0, 1) : nvgRGBAf(1, 1, 1, 1));
  nvgFill(vg);

  const float a = TLNVGAnimValue(now, text_opacity);
  if (!my_note_name.empty() && a > 0) {
    const gfx::Font& font = nameFont();
    tl_draw_text(host, vg, my_note_name, font, TLNVGAlignLeft, nvgRGBAf(0, 0, 0, a), static_cast<float>(text_x),
                 static_cast<float>(tl_font_ascent(font) + 47), 0);
  }

  const TLNVGRGBA top = tl_sel_top(now), bottom = tl_sel_bottom(now);
  if (top.a > 0 || bottom.a > 0) {
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, w, h);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 0, 0, h, TLNVGColorFromRGBA(top), TLNVGColorFromRGBA(bottom)));
    nvgFill(vg);
  }

  if (in_key || in_root) {
    const gfx::Color band = tlcolors::systemBlue();
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, w, 5.4f);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 0, 0, 5.4f, TLNVGColorA(band, 0.8), TLNVGColorA(band, 0.5)));
    nvgFill(vg);
    // Starts at the 0.5 opacity where the strip above ends, so no seam shows at 5.4, and runs out
    // at 5.4 + 10.8 = 16.2.
    nvgBeginPath(vg);
    nvgRect(vg, 0, 5.4f, w, 10.8f);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 5.4f, 0, 16.2f, TLNVGColorA(band, 0.5), TLNVGColorA(band, 0)));
    nvgFill(vg);
  }

  if (!my_black) {
    nvgBeginPath(vg);
    // Inset by half the stroke width, which keeps the 1-unit line inside the frame; the radius
    // shrinks with it from 2 to 1.5.
    nvgRoundedRect(vg, 0.5f, 0.5f, w - 1, h - 1, 1.5f);
    nvgStrokeColor(vg, TLNVGColor(tlcolors::lightGray()));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
  }
  nvgRestore(vg);
}
