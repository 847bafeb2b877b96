/*
 * Keeps a tree of widgets, passes redraw requests up it and draws it in passes. A setter that
 * changes a value ends in tl_mark_dirty, which climbs the parents to find the host and asks it for
 * a plain redraw or for new static content. Drawing goes down the tree, with the scene origin in a
 * file-wide variable and the pass in shared drawing state, so both are put back before the next
 * sibling is drawn.
 */
#include "ui/vector/TLNVGWidget.h"

#include <cmath>

#include "platform/base/MainQueue.h"
#include "ui/vector/TLNVGDrawing.h"
#include "ui/vector/TLNVGHost.h"

TLNVGWidget::TLNVGWidget(QRectF frame) : my_frame(frame) {}

TLNVGWidget::~TLNVGWidget() = default;

void TLNVGWidget::addChild(std::shared_ptr<TLNVGWidget> child) {
  // Needs this widget to be held by a shared_ptr already: inside a constructor weak_from_this is
  // empty, and the child would have no parent through which to reach the host.
  child->my_parent = weak_from_this();
  my_children.push_back(std::move(child));
  setNeedsDisplay();
}

void TLNVGWidget::setFrame(QRectF frame) {
  if (frame == my_frame) return;
  my_frame = frame;
  setNeedsDisplay();
}

void TLNVGWidget::setHidden(bool hidden) {
  if (hidden == my_hidden) return;
  my_hidden = hidden;
  setNeedsDisplay();
}

void TLNVGWidget::setAlphaValue(double alpha) {
  // Not a number would pass every "not drawn at 0" test and reach NanoVG.
  if (std::isnan(alpha)) alpha = 0;
  if (alpha == my_alpha) return;
  my_alpha = alpha;
  setNeedsDisplay();
}

// The raw pointer stays set after the host goes, so the expired token is what keeps callers from
// using it.
TLNVGHost* TLNVGWidget::host() const { return my_host_alive.expired() ? nullptr : my_host; }

void TLNVGWidget::setHost(TLNVGHost* host, std::weak_ptr<void> alive) {
  my_host = host;
  my_host_alive = std::move(alive);
}

TLNVGHost* TLNVGWidget::tl_host() const {
  for (const TLNVGWidget* w = this; w; w = w->parent())
    if (TLNVGHost* h = w->host()) return h;
  return nullptr;
}

// A static widget under a dynamic ancestor counts as dynamic, matching pass 2, which draws a
// dynamic subtree whole.
bool TLNVGWidget::tl_isDynamic() const {
  for (const TLNVGWidget* w = this; w; w = w->parent())
    if (w->my_dynamic) return true;
  return false;
}

void TLNVGWidget::setNeedsDisplay() {
  if (base::MainQueue::isMainThread()) {
    tl_mark_dirty();
    return;
  }
  base::MainQueue::shared().async([weak = weak_from_this()] {
    if (auto widget = weak.lock()) widget->tl_mark_dirty();
  });
}

void TLNVGWidget::tl_mark_dirty() {
  TLNVGHost* h = tl_host();
  if (!h) return;
  if (tl_isDynamic()) {
    h->tl_setNeedsRender();
  } else {
    h->tl_invalidateStatic();
  }
}

void TLNVGWidget::tl_prepareTreeInContext_pixelRatio(NVGcontext* vg, double ratio) {
  if (my_hidden || !(my_alpha > 0)) return;
  tl_prepareInContext_pixelRatio(vg, ratio);
  for (const auto& child : my_children) child->tl_prepareTreeInContext_pixelRatio(vg, ratio);
}

namespace {
// Where the widget being drawn has its origin in the scene.
QPointF g_origin;
// What a widget may draw past its frame (antialiasing, knobs, glows), in scene units.
constexpr double kDrawMargin = 8;
}  // namespace

void TLNVGWidget::drawTreeInContext(NVGcontext* vg) {
  if (my_hidden || !(my_alpha > 0)) return;
  const int pass = TLNVGCurrentPass();
  if (pass == 1 && my_dynamic) return;
  const QPointF origin = g_origin;
  g_origin += my_frame.topLeft();
  const QRectF region = TLNVGCurrentDrawRegion();
  // Outside a partial frame's region the GPU would clip every pixel away;
  // skipping the widget spares it the vertices and draw calls too.
  const bool inRegion = region.isEmpty() || QRectF(g_origin, my_frame.size())
                                                .adjusted(-kDrawMargin, -kDrawMargin, kDrawMargin, kDrawMargin)
                                                .intersects(region);
  nvgSave(vg);
  nvgTranslate(vg, static_cast<float>(my_frame.x()), static_cast<float>(my_frame.y()));
  const float previous = TLNVGPushAlpha(vg, my_alpha);
  if (pass == 0 || pass == 1) {
    if (inRegion) drawInContext(vg);
    // Children are visited even when this widget lies outside the region, since nothing here clips
    // them to its frame.
    for (const auto& child : my_children) child->drawTreeInContext(vg);
  } else if (my_dynamic) {
    // The whole dynamic subtree draws completely.
    TLNVGSetCurrentPass(0);
    if (inRegion) drawInContext(vg);
    for (const auto& child : my_children) child->drawTreeInContext(vg);
    // Back to 2 before the siblings, or static ones that follow would be drawn in full again.
    TLNVGSetCurrentPass(2);
  } else {
    if (inRegion) drawDynamicContentInContext(vg);
    for (const auto& child : my_children) child->drawTreeInContext(vg);
  }
  TLNVGPopAlpha(vg, previous);
  nvgRestore(vg);
  g_origin = origin;
}

TLNVGWidget* TLNVGWidget::hitTest(QPointF p) {
  if (my_hidden) return nullptr;
  // The far edges are excluded: with x 10 and width 20, 10 hits and 30 misses, so adjoining
  // widgets do not share a point.
  if (p.x() < my_frame.x() || p.x() >= my_frame.x() + my_frame.width() || p.y() < my_frame.y() ||
      p.y() >= my_frame.y() + my_frame.height())
    return nullptr;
  const QPointF local = p - my_frame.topLeft();
  for (auto it = my_children.rbegin(); it != my_children.rend(); ++it)
    if (TLNVGWidget* hit = (*it)->hitTest(local)) return hit;
  return this;
}

QRectF TLNVGWidget::tl_rectInScene() const {
  QRectF rect = my_frame;
  // A frame at (5, 5) inside a root at (10, 20) starts at (15, 25) in the scene.
  for (const TLNVGWidget* w = parent(); w; w = w->parent()) rect.translate(w->my_frame.topLeft());
  return rect;
}

QPointF TLNVGWidget::tl_convertFromScene(QPointF point) const { return point - tl_rectInScene().topLeft(); }
