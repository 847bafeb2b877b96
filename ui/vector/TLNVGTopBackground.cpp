/*
 * Fills the widget with a vertical red gradient and outlines three fixed panels on top.
 */
#include "ui/vector/TLNVGTopBackground.h"

#include "ui/vector/TLNVGDrawing.h"

void TLNVGTopBackground::drawInContext(NVGcontext* vg) {
  const float w = static_cast<float>(frame().width()), h = static_cast<float>(frame().height());
  const double hue = static_cast<float>(353.0 / 360.0);
  nvgBeginPath(vg);
  nvgRect(vg, 0, 0, w, h);
  // Brightness falls from 0.8 at the top to 0.5 at the bottom, whatever the height.
  nvgFillPaint(vg, nvgLinearGradient(vg, 0, 0, 0, h, TLNVGColor(gfx::Color::calibratedHSB(hue, 1, 0.8, 1)),
                                     TLNVGColor(gfx::Color::calibratedHSB(hue, 1, 0.5, 1))));
  nvgFill(vg);
  nvgStrokeColor(vg, TLNVGColor(gfx::Color::calibratedHSB(static_cast<float>(352.0 / 360.0), 1, 0, 0.2)));
  nvgStrokeWidth(vg, 1);
  // The panels are given in the widget's coordinates and do not follow its size. Each gets its own
  // path, so an outline is stroked once.
  for (const QRectF& panel : {QRectF(20, 20, 700, 100), QRectF(20, 140, 700, 100), QRectF(20, 260, 700, 200)}) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, float(panel.x()), float(panel.y()), float(panel.width()), float(panel.height()), 6);
    nvgStroke(vg);
  }
}
