#include "ui/vector/TLTimelineLayer.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "platform/gfx/GpuSurface.h"
#include "ui/vector/TLTimelineDraw.h"

namespace {

struct Retired {
  NVGcontext* vg;
  gfx::GpuSurface* surface;
  gfx::Framebuffer* fb;
};

// Every live layer; a layer leaves it in its destructor, so it never holds a freed one.
std::set<TLTimelineLayer*>& tl_layers() {
  static auto* layers = new std::set<TLTimelineLayer*>();
  return *layers;
}

std::vector<Retired>& retired() {
  static auto* list = new std::vector<Retired>();
  return *list;
}

void deleteRetired(NVGcontext* vg) {
  auto& list = retired();
  auto keep = std::partition(list.begin(), list.end(), [vg](const Retired& r) { return r.vg != vg; });
  std::vector<Retired> due(keep, list.end());
  list.erase(keep, list.end());
  for (const Retired& r : due) r.surface->deleteFramebuffer(r.fb);
}

constexpr int kImageNearest = 32;

}  // namespace

TLTimelineLayer::TLTimelineLayer() = default;

TLTimelineLayer::~TLTimelineLayer() {
  tl_release();
  tl_layers().erase(this);
}

int TLTimelineLayer::image() const { return my_fb ? my_fb->image : 0; }

int TLTimelineLayer::tl_live_layers() { return static_cast<int>(tl_layers().size()); }
int TLTimelineLayer::tl_retired_images() { return static_cast<int>(retired().size()); }

void TLTimelineLayer::tl_forget() {
  my_fb = nullptr;
  my_fb_w = my_fb_h = 0;
  my_notes.reset();
  my_vg = nullptr;
  my_surface = nullptr;
}

void TLTimelineLayer::tl_release() {
  if (my_fb && my_surface) retired().push_back({my_vg, my_surface, my_fb});
  tl_forget();
  tl_layers().erase(this);
}

void TLTimelineLayer::tl_prepare_notes_size_origin_scale_pixelRatio(NVGcontext* vg, gfx::GpuSurface* surface,
                                                                   const TLTimelineNotes::Ptr& notes, double w,
                                                                   double h, double ox, double oy, double scale,
                                                                   double ratio) {
  if (!vg || !surface || !(ratio > 0) || !(scale > 0) || !notes || notes->count() == 0) return;
  if (static_cast<float>(w) < 4 || static_cast<float>(h) < 4) return;
  if (my_fb && vg == my_vg && notes == my_notes && w == my_w && h == my_h && ox == my_ox && oy == my_oy &&
      scale == my_scale && ratio == my_ratio)
    return;
  if (vg != my_vg) {
    tl_release();
    my_vg = vg;
    my_surface = surface;
    tl_layers().insert(this);
  }
  const double px = ox * ratio, py = oy * ratio;
  const double fx = std::floor(px), fy = std::floor(py);
  const int iw = static_cast<int>(std::ceil(px - fx + scale * w * ratio)) + 1;
  const int ih = static_cast<int>(std::ceil(py - fy + scale * h * ratio)) + 1;
  if (!my_fb || my_fb_w != iw || my_fb_h != ih) {
    surface->deleteFramebuffer(my_fb);  // during a frame: the context is current
    my_fb = surface->createFramebuffer(vg, iw, ih, kImageNearest);
    my_fb_w = my_fb ? iw : 0;
    my_fb_h = my_fb ? ih : 0;
  }
  if (!my_fb || my_fb->image <= 0) {
    surface->deleteFramebuffer(my_fb);
    my_fb = nullptr;
    my_fb_w = my_fb_h = 0;
    my_notes.reset();
    return;
  }
  surface->bindFramebuffer(my_fb);
  surface->clearWithColor(0, 0, 0, 0);
  nvgBeginFrame(vg, static_cast<float>(iw / ratio), static_cast<float>(ih / ratio), static_cast<float>(ratio));
  nvgTranslate(vg, static_cast<float>((px - fx) / ratio), static_cast<float>((py - fy) / ratio));
  nvgScale(vg, static_cast<float>(scale), static_cast<float>(scale));
  const TLTimelineGeometry g = tl_geometry(*notes, w, h);
  nvgScissor(vg, g.x - 1, g.y - 1, g.width + 2, g.height + 2);
  tl_draw_bars(vg, *notes, g);
  nvgEndFrame(vg);
  surface->bindFramebuffer(nullptr);
  ++my_renders;
  my_notes = notes;
  my_w = w;
  my_h = h;
  my_ox = ox;
  my_oy = oy;
  my_scale = scale;
  my_ratio = ratio;
  my_px = fx;
  my_py = fy;
}

bool TLTimelineLayer::tl_matches_notes_width_height(NVGcontext* vg, const TLTimelineNotes::Ptr& notes, double w,
                                                    double h) const {
  if (!my_fb || vg != my_vg || notes != my_notes || w != my_w || h != my_h) return false;
  float t[6];
  nvgCurrentTransform(vg, t);
  const auto near = [](double a, double b) { return std::abs(a - b) <= 0.001; };
  return near(t[1], 0) && near(t[2], 0) && near(t[0], my_scale) && near(t[3], my_scale) && near(t[4], my_ox) &&
         near(t[5], my_oy);
}

void TLTimelineLayer::tl_composite(NVGcontext* vg) const {
  if (!my_fb) return;
  const float x = static_cast<float>(my_px / my_ratio), y = static_cast<float>(my_py / my_ratio);
  const float w = static_cast<float>(my_fb_w / my_ratio), h = static_cast<float>(my_fb_h / my_ratio);
  nvgSave(vg);
  nvgResetTransform(vg);
  nvgShapeAntiAlias(vg, 0);
  nvgBeginPath(vg);
  nvgRect(vg, x, y, w, h);
  nvgFillPaint(vg, nvgImagePattern(vg, x, y, w, h, 0, my_fb->image, 1));
  nvgFill(vg);
  nvgRestore(vg);
}

void TLTimelineReleaseContext(NVGcontext* vg) {
  std::vector<TLTimelineLayer*> on;
  for (TLTimelineLayer* layer : tl_layers())
    if (layer->my_vg == vg) on.push_back(layer);
  for (TLTimelineLayer* layer : on) {
    if (layer->my_fb) layer->my_surface->deleteFramebuffer(layer->my_fb);
    layer->tl_forget();
    tl_layers().erase(layer);
  }
  deleteRetired(vg);
}

void TLTimelineCollect(NVGcontext* vg) { deleteRetired(vg); }
