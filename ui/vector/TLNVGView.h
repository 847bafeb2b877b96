#pragma once
// The native view that shows a widget tree drawn with NanoVG. Frames are drawn
// on request only, coalesced to one per main-loop turn, never while the window
// is hidden or minimised. The static part of the scene is cached in an
// off-screen layer of the view's pixel size, rebuilt only when a static widget
// changed; every frame draws the dynamic widgets over it. A change limited to a
// rectangle redraws only that region, in the layer and on screen, and only that
// region is handed on to be shown. A 60 Hz timer runs only while an animation
// lasts. Native views laid over the scene (overlays)
// follow the interface scale; the scene is drawn scaled and the window's
// content is fixed to the scaled design size. Left-button presses, drags and
// releases go to the widget under the pointer. Main thread only.

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/gfx/FontLibrary.h"
#include "ui/vector/TLNVGHost.h"
#include "ui/vector/TLNVGWidget.h"

class QTimer;
namespace gfx {
class GpuSurface;
struct Framebuffer;
}  // namespace gfx

// A native view over the scene, laid out in scene units.
struct TLNVGOverlay {
  QWidget* view = nullptr;  // owned by the host as its child; may be deleted by others
  QRectF baseFrame;
  QFont baseFont;  // the font at scale 1
};

class TLNVGView : public QWidget, public TLNVGHost {
  Q_OBJECT
 public:
  // Draws on a GL widget, or on `surface` when one is given (tests record).
  TLNVGView(QRectF frame, QSizeF baseSize, std::unique_ptr<gfx::GpuSurface> surface = nullptr,
            QWidget* parent = nullptr);
  ~TLNVGView() override;

  const std::shared_ptr<TLNVGWidget>& root() const { return my_root; }
  QSizeF baseSize() const { return my_base_size; }
  double uiScale() const override { return my_ui_scale; }
  NVGcontext* vg() const { return my_vg; }
  gfx::GpuSurface& surface() const { return *my_surface; }

  void tl_setNeedsRender() override;
  void tl_invalidateStatic() override;
  void tl_renderNow() override;
  // Renders every 1/60 s for `seconds`; with `staticContent` the static layer
  // is rebuilt on each tick too.
  void tl_animateFor_staticContent(double seconds, bool staticContent) override;
  double tl_media_time() const override { return my_clock(); }
  void tl_setNeedsRenderInRect(QRectF sceneRect) override;
  void tl_invalidateStaticInRect(QRectF sceneRect) override;
  void tl_animateFor_inRect(double seconds, QRectF sceneRect) override;
  void tl_animation_tick();

  int tl_fontIdFor(const gfx::Font* font) override;
  float tl_fontSizeFor(const gfx::Font* font) override;
  static std::string tl_font_key(const gfx::Font& font);
  static std::vector<std::uint8_t> tl_sfnt_from_cgfont(const gfx::Font& font);
  // Whether NanoVG can take the face from its file by path: a face at index 0
  // of a file that is no collection. Others go through the rebuilt file.
  static bool tl_font_loads_from_path(const gfx::FontFile& file);

  void tl_addOverlay_baseFrame(QWidget* view, QRectF baseFrame);
  const std::vector<TLNVGOverlay>& overlays() const { return my_overlays; }
  virtual void tl_applyUIScale(double scale);
  QPointF tl_scenePointFromView(QPointF point) const { return point / my_ui_scale; }
  QPointF tl_viewPointFromScene(QPointF point) const override { return point * my_ui_scale; }
  double tl_backing_scale() const override;
  bool tl_has_window() const override { return window() != this || isVisible(); }
  QWidget* tl_native_view() override { return this; }
  gfx::GpuSurface* tl_gpu_surface() override { return my_surface.get(); }

  // The media clock of the animations (tests set their own).
  void setClock(std::function<double()> clock) { my_clock = std::move(clock); }
  // Probes for tests and benchmarks.
  int framesRendered() const { return my_frames; }
  int staticPasses() const { return my_static_passes; }
  bool animationTimerRunning() const { return my_animation_timer != nullptr; }
  bool renderScheduled() const { return my_render_scheduled; }
  // Frames that redrew only a region of the screen.
  int partialFrames() const { return my_partial_frames; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void tl_render();
  void tl_schedule_render();
  void tl_start_animation_timer();
  void tl_render_frame();
  bool tl_create_context();
  void tl_draw_pass_size_scale(int pass, QSizeF size, double scale);
  void tl_draw_screen_pass(bool copied, QSizeF size, double scale);
  QRect tl_device_rect(QRectF sceneRect, double scale, QSize device) const;
  void tl_release_context(gfx::GpuSurface& surface);
  bool tl_window_visible() const;
  void tl_occlusion_changed();
  void tl_watch_window();
  void tl_layout_overlay(const TLNVGOverlay& overlay);
  TLNVGWidget* tl_widget_for(QPointF viewPoint) const;
  bool acceptsFirstMouse(QMouseEvent* event) const;

  QSizeF my_base_size;
  double my_ui_scale = 1.0;
  std::shared_ptr<void> my_alive;
  std::shared_ptr<TLNVGWidget> my_root;
  std::vector<TLNVGOverlay> my_overlays;
  std::map<std::string, int> my_font_ids;
  std::weak_ptr<TLNVGWidget> my_tracked;
  QTimer* my_animation_timer = nullptr;
  bool my_pending_while_occluded = false;
  bool my_render_scheduled = false;
  std::unique_ptr<gfx::GpuSurface> my_surface;
  NVGcontext* my_vg = nullptr;
  bool my_vg_failed = false;
  gfx::Framebuffer* my_static_fb = nullptr;
  int my_static_fb_w = 0, my_static_fb_h = 0;
  bool my_static_dirty = true;
  double my_animate_until = 0;
  double my_static_animate_until = 0;
  bool my_whole_animating = false;
  // What the next frame must redraw besides whole-view requests, in scene units.
  bool my_dirty_all = true;
  QRectF my_dirty_rect;
  QRectF my_static_dirty_rect;
  struct AnimatedRegion {
    QRectF rect;
    double until;
  };
  std::vector<AnimatedRegion> my_animated_regions;
  int my_partial_frames = 0;
  std::function<double()> my_clock;
  QWidget* my_watched_window = nullptr;
  base::NotificationCenter::Token my_scale_observer = 0;
  int my_frames = 0;
  int my_static_passes = 0;
};
