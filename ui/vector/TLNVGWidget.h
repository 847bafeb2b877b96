#pragma once
// A node of the vector scene: a frame in its parent's coordinates, an opacity,
// hidden and dynamic flags, a tag and children drawn in order (later over
// earlier). Parents own their children; children hold their parent and the
// root its host weakly. Widgets are always held by std::shared_ptr, so a redraw
// request posted from another thread finds a released widget gone.
// Main thread only, except setNeedsDisplay.

#include <QPointF>
#include <QRectF>
#include <memory>
#include <vector>

#include "platform/gfx/NanoVG.h"

class QMouseEvent;
class TLNVGHost;

class TLNVGWidget : public std::enable_shared_from_this<TLNVGWidget> {
 public:
  explicit TLNVGWidget(QRectF frame = {});
  virtual ~TLNVGWidget();
  TLNVGWidget(const TLNVGWidget&) = delete;
  TLNVGWidget& operator=(const TLNVGWidget&) = delete;

  void addChild(std::shared_ptr<TLNVGWidget> child);
  const std::vector<std::shared_ptr<TLNVGWidget>>& children() const { return my_children; }

  // Setters redraw only when the value changes. An opacity that is not a number counts as 0.
  QRectF frame() const { return my_frame; }
  void setFrame(QRectF frame);
  bool isHidden() const { return my_hidden; }
  void setHidden(bool hidden);
  double alphaValue() const { return my_alpha; }
  void setAlphaValue(double alpha);
  QRectF bounds() const { return {0, 0, my_frame.width(), my_frame.height()}; }

  int tag() const { return my_tag; }
  void setTag(int tag) { my_tag = tag; }
  TLNVGWidget* parent() const { return my_parent.lock().get(); }
  // The host is set on the root only; `alive` turns false when the host goes.
  TLNVGHost* host() const;
  void setHost(TLNVGHost* host, std::weak_ptr<void> alive);
  bool tl_dynamic() const { return my_dynamic; }
  void setTl_dynamic(bool dynamic) { my_dynamic = dynamic; }

  // The host of this widget's tree, or null.
  TLNVGHost* tl_host() const;
  bool tl_isDynamic() const;

  // Any thread: off the main thread the request hops to the main queue.
  void setNeedsDisplay();
  void tl_mark_dirty();

  // Drawing hooks, in the widget's own coordinates.
  virtual void drawInContext(NVGcontext* vg) {}
  virtual void drawDynamicContentInContext(NVGcontext* vg) {}
  virtual void tl_prepareInContext_pixelRatio(NVGcontext* vg, double ratio) {}

  void tl_prepareTreeInContext_pixelRatio(NVGcontext* vg, double ratio);
  void drawTreeInContext(NVGcontext* vg);

  // The deepest widget under a point given in the parent's coordinates.
  virtual TLNVGWidget* hitTest(QPointF point);

  virtual bool tl_wantsMouse() const { return false; }
  virtual bool tl_acceptsFirstMouse() const { return false; }
  virtual void tl_mouseDown_at(QMouseEvent* event, QPointF point) {}
  virtual void tl_mouseDragged_at(QMouseEvent* event, QPointF point) {}
  virtual void tl_mouseUp_at(QMouseEvent* event, QPointF point) {}

  QRectF tl_rectInScene() const;
  QPointF tl_convertFromScene(QPointF point) const;

 private:
  QRectF my_frame;
  double my_alpha = 1.0;
  bool my_hidden = false;
  bool my_dynamic = false;
  int my_tag = 0;
  std::weak_ptr<TLNVGWidget> my_parent;
  TLNVGHost* my_host = nullptr;
  std::weak_ptr<void> my_host_alive;
  std::vector<std::shared_ptr<TLNVGWidget>> my_children;
};
