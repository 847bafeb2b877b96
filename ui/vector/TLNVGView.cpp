/*
 * Hosts a widget tree in a Qt widget and paints it with NanoVG on a GPU surface. Changes mark the
 * whole view, a region or the static layer as dirty and queue one render; tl_render asks the
 * surface for a frame, which calls back into tl_render_frame. There a cached framebuffer holds the
 * static widgets and goes under the dynamic ones. Animations are deadlines that one timer turns
 * into render requests. The view also routes the mouse to widgets, caches font ids per context and
 * scales native overlays.
 */
#include "ui/vector/TLNVGView.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/base/MainQueue.h"
#include "platform/gfx/FontLibrary.h"
#include "platform/gfx/GLSurface.h"
#include "platform/gfx/RecordingSurface.h"
#include "ui/vector/TLNVGDrawing.h"
#include "ui/vector/TLNVGUIScale.h"
#include "ui/vector/TLTimelineLayer.h"
#include "wrenlow/WRLLog.h"

namespace {

// Platforms without windows on a screen (offscreen, minimal) make no GL
// context; there the host stays blank, as after a failed context creation.
std::unique_ptr<gfx::GpuSurface> defaultSurface() {
  const QString platform = QGuiApplication::platformName();
  if (platform == "offscreen" || platform == "minimal") {
    auto blank = std::make_unique<gfx::RecordingSurface>();
    blank->setFailContext(true);
    return blank;
  }
  return std::make_unique<gfx::GLSurface>();
}

// One frame at 60 per second, used as slack after a static animation's end.
constexpr double kTick = 0.016666666666666666;
// Antialiased fills, strokes through the stencil.
constexpr int kContextFlags = 1 | 2;
}  // namespace

TLNVGView::TLNVGView(QRectF frame, QSizeF baseSize, std::unique_ptr<gfx::GpuSurface> surface, QWidget* parent)
    : QWidget(parent),
      my_base_size(baseSize),
      my_alive(std::make_shared<int>(0)),
      my_root(std::make_shared<TLNVGWidget>(QRectF(0, 0, baseSize.width(), baseSize.height()))),
      my_surface(surface ? std::move(surface) : defaultSurface()),
      my_clock(TLNVGMediaTime) {
  setGeometry(frame.toRect());
  // Tells Qt not to clear the background first, since the frame covers the whole view.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
  my_root->setHost(this, my_alive);
  if (QWidget* shown = my_surface->widget()) {
    shown->setParent(this);
    shown->setGeometry(rect());
    // Presses go to the view, which routes them through the scene.
    shown->setAttribute(Qt::WA_TransparentForMouseEvents);
    shown->lower();
    // Qt paints the surface once the window is exposed: a frame skipped while
    // it was not follows then.
    shown->installEventFilter(this);
  }
  // Drawing happens inside this handler: tl_render asks the surface for a frame and does not draw
  // by itself.
  my_surface->setFrameHandler([this] { tl_render_frame(); });
  // The surface itself calls back while it is being destroyed.
  my_surface->setContextLostHandler([this, surface = my_surface.get()] { tl_release_context(*surface); });
  my_scale_observer = base::NotificationCenter::defaultCenter().addObserver(
      TLNVGUIScale::kDidChangeNotification, nullptr, [this](const base::Notification& note) {
        auto it = note.userInfo.find(TLNVGUIScale::kScaleKey);
        if (it == note.userInfo.end()) return;
        // The pointer form of any_cast gives null for another type, so a value that is not a
        // double is ignored.
        if (const double* scale = std::any_cast<double>(&it->second)) tl_applyUIScale(*scale);
      });
}

TLNVGView::~TLNVGView() {
  base::NotificationCenter::defaultCenter().removeObserver(my_scale_observer);
  if (my_watched_window) my_watched_window->removeEventFilter(this);
  delete my_animation_timer;
  my_animation_timer = nullptr;
  // Queued renders hold this token weakly and return once it is gone. It is dropped before the
  // release below, which would otherwise schedule a new render.
  my_alive.reset();
  // A GL widget releases the context's contents itself, while it can still make it current.
  if (!my_surface->widget()) tl_release_context(*my_surface);
  // reset() empties the member before it destroys the surface, so a context-lost call made during
  // that destruction relies on the pointer captured in the handler.
  my_surface.reset();
}

// Runs when the surface loses its context, or from the destructor when the surface has no widget.
// A second call finds no context and returns. The framebuffer and the timeline's resources go
// first, because they belong to the context deleted after them.
void TLNVGView::tl_release_context(gfx::GpuSurface& surface) {
  if (!my_vg) return;
  surface.deleteFramebuffer(my_static_fb);
  my_static_fb = nullptr;
  my_static_fb_w = my_static_fb_h = 0;
  TLTimelineReleaseContext(my_vg);
  surface.deleteContext(my_vg);
  my_vg = nullptr;
  // Font ids belong to the context: the next one registers them again.
  my_font_ids.clear();
  my_static_dirty = true;
  // Outside destruction a frame is requested, which creates a new context and fills it again.
  if (my_alive) tl_setNeedsRender();
}

// --- scheduling ---

void TLNVGView::tl_setNeedsRender() {
  my_dirty_all = true;
  tl_schedule_render();
}

void TLNVGView::tl_setNeedsRenderInRect(QRectF sceneRect) {
  // Regions grow into one bounding box: 10 by 10 squares at 0, 0 and at 90, 90 give a single 100
  // by 100 area.
  my_dirty_rect = my_dirty_rect.united(sceneRect);
  tl_schedule_render();
}

void TLNVGView::tl_invalidateStaticInRect(QRectF sceneRect) {
  // Only this part of the cached layer is redrawn, unless my_static_dirty asks for all of it.
  my_static_dirty_rect = my_static_dirty_rect.united(sceneRect);
  tl_schedule_render();
}

// Joins any number of requests in one turn of the main queue into one render. The flag is cleared
// before tl_render, so a request made while drawing queues the next frame instead of being lost.
void TLNVGView::tl_schedule_render() {
  if (my_render_scheduled) return;
  my_render_scheduled = true;
  base::MainQueue::shared().async([this, alive = std::weak_ptr<void>(my_alive)] {
    if (alive.expired()) return;
    my_render_scheduled = false;
    tl_render();
  });
}

void TLNVGView::tl_invalidateStatic() {
  my_static_dirty = true;
  tl_setNeedsRender();
}

// Turns scene units into pixels clipped to the device. With an interface scale of 0.5 and a
// backing scale of 2, k is 1: a 20 by 20 rectangle at 10.2, 10 widens to 21 by 20 at 10, 10, then
// to 23 by 22 at 9, 9.
QRect TLNVGView::tl_device_rect(QRectF sceneRect, double scale, QSize device) const {
  const double k = my_ui_scale * scale;
  const QRectF scaled(sceneRect.x() * k, sceneRect.y() * k, sceneRect.width() * k, sceneRect.height() * k);
  // One pixel more on each side for antialiased edges.
  return scaled.toAlignedRect().adjusted(-1, -1, 1, 1) & QRect(QPoint(0, 0), device);
}

void TLNVGView::tl_renderNow() { tl_render(); }

bool TLNVGView::tl_window_visible() const {
  const QWidget* top = window();
  if (!top->isVisible() || top->isMinimized()) return false;
  const QWindow* handle = top->windowHandle();
  // A window without a native handle yet counts as visible.
  return !handle || handle->isExposed();
}

void TLNVGView::tl_occlusion_changed() {
  // Acts only when a render was skipped earlier, so repeated show and expose events ask for no
  // extra frames.
  if (tl_window_visible() && my_pending_while_occluded) {
    my_pending_while_occluded = false;
    tl_setNeedsRender();
  }
}

void TLNVGView::tl_watch_window() {
  QWidget* top = window();
  // The top-level window changes when the view is moved to another parent, so the filter moves
  // along with it. When the view is its own window, event() sees the changes directly.
  if (top == my_watched_window) return;
  if (my_watched_window) my_watched_window->removeEventFilter(this);
  my_watched_window = top;
  if (top != this) top->installEventFilter(this);
}

bool TLNVGView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint && watched == my_surface->widget()) tl_occlusion_changed();
  if (watched == my_watched_window) {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::WindowStateChange:
      case QEvent::Expose: tl_occlusion_changed(); break;
      default: break;
    }
  }
  // The filter just observes: events go on to their receiver as the base class decides.
  return QWidget::eventFilter(watched, event);
}

bool TLNVGView::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ParentChange:
      tl_watch_window();
      tl_setNeedsRender();
      break;
    case QEvent::Show:
    case QEvent::WindowStateChange:
      // The window may have changed since the last show, so it is looked up before its visibility
      // is tested.
      tl_watch_window();
      tl_occlusion_changed();
      tl_setNeedsRender();
      break;
    case QEvent::ScreenChangeInternal: tl_setNeedsRender(); break;
    default: break;
  }
  return QWidget::event(event);
}

void TLNVGView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (QWidget* shown = my_surface->widget()) shown->setGeometry(rect());
  tl_setNeedsRender();
}

// --- frames ---

void TLNVGView::tl_render() {
  if (!tl_window_visible()) {
    // The dirty marks stay as they are, and this flag makes the next visible moment ask for the
    // frame.
    my_pending_while_occluded = true;
    return;
  }
  const QRectF region = my_dirty_rect.united(my_static_dirty_rect);
  // An empty region also means a whole frame, as when tl_renderNow is called with nothing marked.
  if (my_dirty_all || my_static_dirty || !my_vg || region.isEmpty()) {
    my_surface->renderNow();
    return;
  }
  // This region is in view units, hence the scale of 1 and the view's size. The clips set inside
  // the frame are in device pixels.
  my_surface->renderRegionNow(tl_device_rect(region, 1.0, size()));
}

bool TLNVGView::tl_create_context() {
  if (my_vg) return true;
  // A failure is remembered, so it is logged once and not tried again on each frame.
  if (my_vg_failed) return false;
  my_vg = my_surface->createContext(kContextFlags);
  if (!my_vg) {
    WRLLog::shared().Log_varlog(2, "TLNVGView: %s failed", my_surface->contextFunctionName());
    my_vg_failed = true;
    return false;
  }
  return true;
}

double TLNVGView::tl_backing_scale() const {
  const double s = devicePixelRatioF();
  // A ratio that is not positive falls back to 2.
  return s > 0 ? s : 2.0;
}

// Draws the tree once for a pass: 1 for the static layer, 0 when there is no layer and everything
// is drawn together. The pass number goes back to 0 afterwards, so it does not carry over into
// other drawing.
void TLNVGView::tl_draw_pass_size_scale(int pass, QSizeF size, double scale) {
  nvgBeginFrame(my_vg, static_cast<float>(size.width()), static_cast<float>(size.height()),
                static_cast<float>(scale));
  TLNVGPopAlpha(my_vg, 1.0f);
  nvgSave(my_vg);
  nvgScale(my_vg, static_cast<float>(my_ui_scale), static_cast<float>(my_ui_scale));
  TLNVGSetCurrentPass(pass);
  my_root->drawTreeInContext(my_vg);
  TLNVGSetCurrentPass(0);
  nvgRestore(my_vg);
  nvgEndFrame(my_vg);
}

void TLNVGView::tl_render_frame() {
  if (!tl_create_context()) return;
  const double s = tl_backing_scale();
  const double w = width(), h = height();
  // Leaves before the dirty marks are cleared, so they are kept for a view that has a size.
  if (w < 1 || h < 1) return;
  TLTimelineCollect(my_vg);
  // The layer matches the screen's pixels: a width of 101 at a ratio of 1.25 is 126.25, rounded to
  // 126.
  const int fw = static_cast<int>(std::lround(s * w)), fh = static_cast<int>(std::lround(s * h));
  // Widgets prepare their cached content here, before this method opens its first NanoVG frame.
  my_root->tl_prepareTreeInContext_pixelRatio(my_vg, s);

  // What this frame redraws; requests made while it draws go to the next one.
  const QRectF staticRegion = my_static_dirty_rect;
  const QRectF region = my_dirty_rect.united(staticRegion);
  bool whole = my_surface->wholeFrame() || my_dirty_all || region.isEmpty();
  my_dirty_all = false;
  my_dirty_rect = QRectF();
  my_static_dirty_rect = QRectF();

  // A layer of another pixel size, after a resize or a change of ratio, is replaced and drawn
  // again in full.
  if (!my_static_fb || my_static_fb_w != fw || my_static_fb_h != fh) {
    my_surface->deleteFramebuffer(my_static_fb);
    my_static_fb = my_surface->createFramebuffer(my_vg, fw, fh, 0);
    // Sizes of 0 go with a missing layer, so they cannot be taken for those of a real one.
    my_static_fb_w = my_static_fb ? fw : 0;
    my_static_fb_h = my_static_fb ? fh : 0;
    my_static_dirty = true;
    if (!my_static_fb) {
      // Without a layer everything goes straight to the screen; the next frame tries again.
      my_surface->markWholeFrame();
      tl_draw_pass_size_scale(0, {w, h}, s);
      ++my_frames;
      return;
    }
  }
  const QSize device(fw, fh);
  if (my_static_dirty) {
    // Cleared before drawing, so an invalidation raised during the pass is kept for the next
    // frame.
    my_static_dirty = false;
    // The whole layer is new, so the whole screen must take it over, even if a small region
    // started the frame.
    whole = true;
    my_surface->bindFramebuffer(my_static_fb);
    // What no static widget covers shows the screen's black, not the layer's old contents.
    my_surface->clearWithColor(0, 0, 0, 1);
    tl_draw_pass_size_scale(1, {w, h}, s);
    my_surface->bindFramebuffer(nullptr);
    ++my_static_passes;
  } else if (!staticRegion.isEmpty()) {
    my_surface->bindFramebuffer(my_static_fb);
    // The clip keeps both the black clear and the drawing inside the changed part; the rest of the
    // layer keeps its pixels.
    my_surface->setClip(tl_device_rect(staticRegion, s, device));
    my_surface->clearWithColor(0, 0, 0, 1);
    TLNVGSetDrawRegion(staticRegion);
    tl_draw_pass_size_scale(1, {w, h}, s);
    TLNVGSetDrawRegion({});
    my_surface->clearClip();
    my_surface->bindFramebuffer(nullptr);
    ++my_static_passes;
  }

  if (whole) {
    my_surface->markWholeFrame();
  } else {
    my_surface->setClip(tl_device_rect(region, s, device));
  }
  // The cached layer goes under the frame: copied as it is where the back end
  // can, else drawn as an image over the whole view.
  if (!whole) TLNVGSetDrawRegion(region);
  // The copy is done while the argument is evaluated, so it is finished before the pass begins its
  // own NanoVG frame.
  tl_draw_screen_pass(my_surface->copyToScreen(my_static_fb), {w, h}, s);
  TLNVGSetDrawRegion({});
  if (!whole) {
    my_surface->clearClip();
    ++my_partial_frames;
  }
  ++my_frames;
}

void TLNVGView::tl_draw_screen_pass(bool copied, QSizeF size, double scale) {
  const float fwf = static_cast<float>(size.width()), fhf = static_cast<float>(size.height());
  nvgBeginFrame(my_vg, fwf, fhf, static_cast<float>(scale));
  TLNVGPopAlpha(my_vg, 1.0f);
  // Drawn before the interface scale is applied: the layer is already scaled and has to fill the
  // view in view units.
  if (!copied) {
    nvgBeginPath(my_vg);
    nvgRect(my_vg, 0, 0, fwf, fhf);
    nvgFillPaint(my_vg, nvgImagePattern(my_vg, 0, 0, fwf, fhf, 0, my_static_fb->image, 1.0f));
    nvgFill(my_vg);
  }
  nvgSave(my_vg);
  nvgScale(my_vg, static_cast<float>(my_ui_scale), static_cast<float>(my_ui_scale));
  // Pass 2 draws the dynamic widgets over the layer.
  TLNVGSetCurrentPass(2);
  my_root->drawTreeInContext(my_vg);
  TLNVGSetCurrentPass(0);
  nvgRestore(my_vg);
  nvgEndFrame(my_vg);
}

// --- animation ---

void TLNVGView::tl_animateFor_staticContent(double seconds, bool staticContent) {
  const double until = my_clock() + seconds;
  // The later deadline wins: with an animation running to 5.0, a request at 4.0 for 0.2 seconds
  // leaves 5.0 in place.
  my_animate_until = std::max(my_animate_until, until);
  my_whole_animating = true;
  if (staticContent) {
    my_static_animate_until = std::max(my_static_animate_until, until);
    my_static_dirty = true;
  }
  tl_setNeedsRender();
  tl_start_animation_timer();
}

void TLNVGView::tl_animateFor_inRect(double seconds, QRectF sceneRect) {
  const double until = my_clock() + seconds;
  // An animation of the very same rectangle extends its entry instead of adding one, so repeated
  // requests do not pile up in the list.
  auto same = std::find_if(my_animated_regions.begin(), my_animated_regions.end(),
                           [&](const AnimatedRegion& region) { return region.rect == sceneRect; });
  if (same != my_animated_regions.end()) {
    same->until = std::max(same->until, until);
  } else {
    my_animated_regions.push_back({sceneRect, until});
  }
  tl_setNeedsRenderInRect(sceneRect);
  tl_start_animation_timer();
}

void TLNVGView::tl_start_animation_timer() {
  // One timer serves all animations, and a running one is left alone.
  if (my_animation_timer) return;
  my_animation_timer = new QTimer(this);
  my_animation_timer->setTimerType(Qt::PreciseTimer);
  my_animation_timer->setInterval(std::chrono::milliseconds(16));
  connect(my_animation_timer, &QTimer::timeout, this, [this] { tl_animation_tick(); });
  my_animation_timer->start();
}

void TLNVGView::tl_animation_tick() {
  const double t = my_clock();
  // The slack gives the static layer its final state: for an end at 2.000, a tick at 2.010 still
  // rebuilds it.
  if (t <= my_static_animate_until + kTick) my_static_dirty = true;
  // The tick after an animation's end still renders once, so its last state shows.
  if (my_whole_animating) {
    tl_setNeedsRender();
    if (t > my_animate_until) my_whole_animating = false;
  }
  for (const auto& region : my_animated_regions) tl_setNeedsRenderInRect(region.rect);
  // Removed after the request above, so an entry that has just ended still gets its last frame.
  std::erase_if(my_animated_regions, [t](const AnimatedRegion& region) { return t > region.until; });
  if (my_static_dirty) tl_setNeedsRender();
  if (!my_whole_animating && my_animated_regions.empty() && my_animation_timer) {
    my_animation_timer->stop();
    // This runs inside the timer's own signal, so the timer is deleted later, not here. The
    // cleared pointer lets the next animation start a new one.
    my_animation_timer->deleteLater();
    my_animation_timer = nullptr;
  }
}

// --- fonts ---

std::string TLNVGView::tl_font_key(const gfx::Font& font) { return font.postScriptName; }

// NanoVG's font stash (as built here) takes a size as the face's ascent plus
// descent, not its em. The size handed to it is scaled by that line's share
// of the em, so that a font's point size is its em in scene units.
float TLNVGView::tl_fontSizeFor(const gfx::Font* font) {
  if (!font) return 0.0f;
  // Shared by all views, since the ratio depends on the face and not on a context. Ascender 1000
  // and descender -400 in an em of 1000 give 1.4, so 10 points are passed as 14. A face without
  // usable metrics gets 1.
  static std::map<std::string, double> perEm;
  auto it = perEm.find(font->postScriptName);
  if (it == perEm.end()) {
    auto& library = gfx::FontLibrary::shared();
    const auto file = library.fileFor(font->postScriptName);
    const auto metrics = file ? library.metricsOf(*file) : std::nullopt;
    const int line = metrics ? metrics->ascender - metrics->descender : 0;
    it = perEm.emplace(font->postScriptName, line > 0 ? double(line) / metrics->unitsPerEm : 1.0).first;
  }
  return static_cast<float>(font->pointSize * it->second);
}

std::vector<std::uint8_t> TLNVGView::tl_sfnt_from_cgfont(const gfx::Font& font) {
  auto& library = gfx::FontLibrary::shared();
  const auto file = library.fileFor(font.postScriptName);
  if (!file) return {};
  return gfx::buildSfnt(library.tablesOf(*file));
}

bool TLNVGView::tl_font_loads_from_path(const gfx::FontFile& file) {
  // A face inside a collection is chosen by its index, which a path cannot say.
  return !file.path.empty() && file.index == 0 &&
         QFileInfo(QString::fromStdString(file.path)).suffix().toLower() != "ttc";
}

// Returns the face's id in the current context, or -1. The path is tried first and a font rebuilt
// in memory second. The result is cached even when it is -1, so a font that cannot be loaded is
// tried and logged once per context. Without a context nothing is cached.
int TLNVGView::tl_fontIdFor(const gfx::Font* font) {
  if (!font || !my_vg) return -1;
  const std::string key = tl_font_key(*font);
  auto cached = my_font_ids.find(key);
  if (cached != my_font_ids.end()) return cached->second;

  const auto file = gfx::FontLibrary::shared().fileFor(key);
  const std::string path = file ? file->path : std::string();
  int id = -1;
  if (file && tl_font_loads_from_path(*file)) id = nvgCreateFont(my_vg, key.c_str(), path.c_str());
  if (id < 0) {
    const auto bytes = tl_sfnt_from_cgfont(*font);
    if (!bytes.empty()) {
      // Allocated with malloc because NanoVG releases it with free; the last argument of
      // nvgCreateFontMem hands the block over.
      auto* memory = static_cast<unsigned char*>(std::malloc(bytes.size()));
      std::memcpy(memory, bytes.data(), bytes.size());
      // NanoVG frees the block with the font.
      id = nvgCreateFontMem(my_vg, key.c_str(), memory, static_cast<int>(bytes.size()), 1);
    }
  }
  if (id < 0) {
    WRLLog::shared().Log_varlog(2, "TLNVGView: cannot load font %s (%s)", key.c_str(), path.c_str());
    id = -1;
  }
  my_font_ids[key] = id;
  return id;
}

// --- overlays and scale ---

void TLNVGView::tl_addOverlay_baseFrame(QWidget* view, QRectF baseFrame) {
  // The font at this moment is kept as the base, so each later scaling starts from it and rounding
  // does not add up.
  TLNVGOverlay overlay{view, baseFrame, view->font()};
  view->setParent(this);
  view->raise();
  // Qt hides a widget when its parent changes, so it has to be shown again.
  view->show();
  my_overlays.push_back(overlay);
  tl_layout_overlay(my_overlays.back());
}

void TLNVGView::tl_layout_overlay(const TLNVGOverlay& overlay) {
  if (!overlay.view) return;
  const QRectF& f = overlay.baseFrame;
  overlay.view->setGeometry(QRectF(f.x() * my_ui_scale, f.y() * my_ui_scale, f.width() * my_ui_scale,
                                   f.height() * my_ui_scale)
                                .toRect());
  if (my_ui_scale == 1.0) {
    overlay.view->setFont(overlay.baseFont);
    return;
  }
  QFont scaled = overlay.baseFont;
  // Qt reports a pixel size of -1 for a font set in points, so the unit in use is the one scaled.
  // 13 pixels at 0.5 become 7, and the result is kept at 1 or more, since Qt rejects 0.
  if (overlay.baseFont.pixelSize() > 0) {
    scaled.setPixelSize(std::max(1, static_cast<int>(std::lround(overlay.baseFont.pixelSize() * my_ui_scale))));
  } else {
    scaled.setPointSizeF(overlay.baseFont.pointSizeF() * my_ui_scale);
  }
  overlay.view->setFont(scaled);
}

void TLNVGView::tl_applyUIScale(double scale) {
  // A scale of 0 or less counts as 1.
  my_ui_scale = scale > 0 ? scale : 1.0;
  QWidget* top = window();
  if (top != this) {
    // A base of 740 by 480 at 0.5 gives 370 by 240; with a menu bar of 22 the window becomes 370
    // by 262. A view that is its own window keeps its size.
    const QSize content(static_cast<int>(std::lround(my_base_size.width() * my_ui_scale)),
                        static_cast<int>(std::lround(my_base_size.height() * my_ui_scale)));
    // What the window holds besides this view (its menu bar) keeps its size.
    const QSize extra = top->size() - size();
    const QPoint topLeft = top->pos();
    top->setFixedSize(content + extra);
    // Puts the window back where it was, in case the resize moved it.
    top->move(topLeft);
    resize(content);
  }
  for (const auto& overlay : my_overlays) tl_layout_overlay(overlay);
  tl_setNeedsRender();
}

// --- mouse and keys ---

TLNVGWidget* TLNVGView::tl_widget_for(QPointF viewPoint) const {
  // Starts at the widget under the point and climbs to the nearest one that wants the mouse, so a
  // press on a passive child reaches its parent. The result is null when none does.
  TLNVGWidget* hit = my_root->hitTest(tl_scenePointFromView(viewPoint));
  while (hit && !hit->tl_wantsMouse()) hit = hit->parent();
  return hit;
}

bool TLNVGView::acceptsFirstMouse(QMouseEvent* event) const {
  TLNVGWidget* widget = tl_widget_for(event->position());
  return widget && widget->tl_acceptsFirstMouse();
}

void TLNVGView::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  // A press that only activates the window goes no further unless the widget takes it.
  if (!window()->isActiveWindow() && !acceptsFirstMouse(event)) {
    window()->activateWindow();
    // With nothing tracked, the drag and release that follow this press reach no widget.
    my_tracked.reset();
    return;
  }
  TLNVGWidget* widget = tl_widget_for(event->position());
  // Set before the widget is called, since its handler may run a menu or release the tree. The
  // weak pointer does not keep a removed widget alive between events.
  my_tracked = widget ? widget->weak_from_this() : std::weak_ptr<TLNVGWidget>();
  if (widget) widget->tl_mouseDown_at(event, widget->tl_convertFromScene(tl_scenePointFromView(event->position())));
}

void TLNVGView::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (!(event->buttons() & Qt::LeftButton)) return;
  // Drags go to the widget that took the press, even when the pointer has left it.
  if (auto tracked = my_tracked.lock())
    tracked->tl_mouseDragged_at(event, tracked->tl_convertFromScene(tl_scenePointFromView(event->position())));
}

void TLNVGView::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  auto tracked = my_tracked.lock();
  // Tracking ends before the handler runs, while the locked pointer keeps the widget alive through
  // the call.
  my_tracked.reset();
  if (tracked) tracked->tl_mouseUp_at(event, tracked->tl_convertFromScene(tl_scenePointFromView(event->position())));
}

// Accepted so that Qt does not pass unused keys on to the parent widget.
void TLNVGView::keyPressEvent(QKeyEvent* event) { event->accept(); }
void TLNVGView::keyReleaseEvent(QKeyEvent* event) { event->accept(); }
