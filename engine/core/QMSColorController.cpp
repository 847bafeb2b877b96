/*
 * Fills the palette with fixed colours and maps note numbers to the twelve pitch-class entries.
 * The small helpers build opaque greys and fully bright hues, so the table in InitializeColors
 * needs only the numbers that differ. Until that method has run, the colour properties are absent
 * and a note lookup returns an empty optional.
 */
#include "engine/core/QMSColorController.h"

namespace {
// Hues are n/360 kept at single precision.
double hue(int degrees) { return static_cast<float>(degrees / 360.0); }
// With saturation 0 the hue has no effect, so brightness alone sets the shade.
QMSColor grey(double brightness, double alpha = 1) { return QMSColor::hsb(0, 0, brightness, alpha); }
QMSColor full(int degrees, double saturation = 1) { return QMSColor::hsb(hue(degrees), saturation, 1, 1); }
}  // namespace

void QMSColorController::InitializeColors() {
  qms_k_hue_ = hue(150);
  qms_k_sat_ = 1;
  setQms_color_red(QMSColor::rgb(1, 0, 0, 1));
  setQms_color_background(grey(1));
  setQms_color_split(grey(0.7));
  setQms_color_label(grey(0.5));
  setQms_color_lightLabel(grey(0.5));
  setQms_color_tracksBG(grey(0.91));
  setQms_color_tracksBGHeader(grey(0.96));
  setQms_color_timelineBG(grey(0.93));
  setQms_color_pianorollBG(grey(0.53));
  setQms_color_channelBG(grey(0.97));
  // Black at half opacity, the one translucent colour set here.
  setQms_color_scroller(grey(0, 0.5));
  setQms_color_headerBG(grey(1));
  setQms_color_black(grey(0));
  setQms_color_white(grey(1));
  setQms_color_orange(full(30));
  setQms_color_c(full(340));
  setQms_color_cs(full(157));
  setQms_color_d(full(40));
  setQms_color_ds(full(229, 0.7));
  setQms_color_e(full(56));
  setQms_color_f(full(270, 0.7));
  setQms_color_fs(full(126));
  setQms_color_g(full(30));
  setQms_color_gs(full(190));
  setQms_color_a(full(45));
  setQms_color_as(full(300, 0.7));
  setQms_color_b(full(76));
  setQms_color_selection(full(210));
  setQms_color_solo(full(160));
  setQms_color_play(full(160));
}

// The result refers to the controller's own field, so it lives as long as the controller and shows
// later setter calls. Note 61 gives 61 % 12 = 1, the cs colour; -1 keeps its sign in C++ and lands
// in the default case.
const std::optional<QMSColor>& QMSColorController::qms_note_color_code(long index) const {
  switch (index % 12) {
    case 0: return qms_color_c();
    case 1: return qms_color_cs();
    case 2: return qms_color_d();
    case 3: return qms_color_ds();
    case 4: return qms_color_e();
    case 5: return qms_color_f();
    case 6: return qms_color_fs();
    case 7: return qms_color_g();
    case 8: return qms_color_gs();
    case 9: return qms_color_a();
    case 10: return qms_color_as();
    case 11: return qms_color_b();
    default: return qms_color_lightLabel();
  }
}
