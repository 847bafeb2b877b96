/*
 * Hosts a two-widget scene, a plain background and a timeline inset in it. Both frames follow the
 * view's size, set once at construction and again on each resize.
 */
#include "ui/vector/TLNVGStripView.h"

#include <algorithm>

#include "platform/gfx/GpuSurface.h"
#include "ui/vector/TLNVGDrawing.h"

void TLNVGStripBackground::drawInContext(NVGcontext* vg) {
  nvgBeginPath(vg);
  nvgRect(vg, 0, 0, static_cast<float>(frame().width()), static_cast<float>(frame().height()));
  nvgFillColor(vg, TLNVGColor(gfx::Color::calibratedHSB(0.980555534362793, 1, 0.5, 1)));
  nvgFill(vg);
}

TLNVGStripView::TLNVGStripView(QRectF frame, std::unique_ptr<gfx::GpuSurface> surface, QWidget* parent)
    : TLNVGView(frame, frame.size(), std::move(surface), parent),
      my_timeline(std::make_shared<TLNVGTimeline>()),
      my_background(std::make_shared<TLNVGStripBackground>()) {
  my_timeline->setTl_dynamic(true);
  root()->addChild(my_background);
  root()->addChild(my_timeline);
  tl_layout();
}

// Overrides the base handling, which would resize the window and scale the scene; here a redraw is
// enough.
void TLNVGStripView::tl_applyUIScale(double) { tl_setNeedsRender(); }

void TLNVGStripView::resizeEvent(QResizeEvent* event) {
  TLNVGView::resizeEvent(event);
  tl_layout();
}

void TLNVGStripView::tl_layout() {
  const double w = width(), h = height();
  root()->setFrame(QRectF(0, 0, w, h));
  my_background->setFrame(QRectF(0, 0, w, h));
  // A view of 200 by 40 gives the timeline 184 by 28, just tall enough for its time label. Tiny
  // views stop at 0, not below.
  my_timeline->setFrame(QRectF(8, 6, std::max(w - 16, 0.0), std::max(h - 12, 0.0)));
  tl_invalidateStatic();
}
