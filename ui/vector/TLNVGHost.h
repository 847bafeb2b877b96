#pragma once
// What the widget tree asks of the scene host that draws it (TLNVGView).
// Main thread only.

#include <QPointF>
#include <QRectF>

#include "platform/gfx/Font.h"
#include "ui/vector/TLNVGDrawing.h"

class QWidget;
namespace gfx {
class GpuSurface;
}

class TLNVGHost {
 public:
  virtual ~TLNVGHost() = default;

  // Schedules one frame; any number of calls in one main-loop turn give one.
  virtual void tl_setNeedsRender() = 0;
  // Marks the cached static layer for a rebuild and schedules a frame.
  virtual void tl_invalidateStatic() = 0;
  // Renders at once (before a native menu takes over the main loop).
  virtual void tl_renderNow() = 0;
  // Frames every 1/60 s for `seconds`; with `staticContent` the static layer
  // is rebuilt on each of them too.
  virtual void tl_animateFor_staticContent(double seconds, bool staticContent) {}
  // The same limited to a rectangle of the scene (scene units): the frame
  // redraws only that region, and the static layer only there.
  virtual void tl_setNeedsRenderInRect(QRectF sceneRect) { tl_setNeedsRender(); }
  virtual void tl_invalidateStaticInRect(QRectF sceneRect) { tl_invalidateStatic(); }
  // Frames every 1/60 s for `seconds` that redraw only `sceneRect` (dynamic
  // content; the static layer stays as it is).
  virtual void tl_animateFor_inRect(double seconds, QRectF sceneRect) { tl_animateFor_staticContent(seconds, false); }
  // The media clock the scene's animations run on, in seconds.
  virtual double tl_media_time() const { return TLNVGMediaTime(); }

  // The NanoVG font id of a native font, negative when it cannot be loaded
  // (or no font is given); and the size to hand nvgFontSize so that the
  // font's em is its point size in scene units.
  virtual int tl_fontIdFor(const gfx::Font* font) = 0;
  virtual float tl_fontSizeFor(const gfx::Font* font) = 0;

  // View points per scene unit.
  virtual double uiScale() const = 0;
  // Device pixels per view point, 2.0 when the host is in no window.
  virtual double tl_backing_scale() const = 0;
  // Whether the host is in a window (meters then read its backing scale).
  virtual bool tl_has_window() const = 0;
  virtual QPointF tl_viewPointFromScene(QPointF point) const = 0;
  // The native view that shows the scene (menus open on it).
  virtual QWidget* tl_native_view() = 0;
  // Where off-screen layers of widgets are made, during a frame; null without one.
  virtual gfx::GpuSurface* tl_gpu_surface() { return nullptr; }
};
