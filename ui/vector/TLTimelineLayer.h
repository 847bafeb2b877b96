#pragma once
// The bars of one timeline rendered once into an off-screen image of the
// device pixels they cover, and then composited each frame as one textured
// rectangle on whole device pixels with nearest sampling (never blurred). The
// image is made again only when the list object, the size, the origin, the
// interface scale or the pixel ratio changes; note lists never change once
// built, so they are compared by identity.
//
// GL objects are deleted only while their context is current: a layer that
// goes away or moves to another context hands its image to the context's
// retired list, which the scene host empties during its next frame
// (TLTimelineCollect) or when the context ends (TLTimelineReleaseContext).
// Main thread only.

#include <memory>

#include "engine/TLTimelineNotes.h"
#include "platform/gfx/NanoVG.h"

namespace gfx {
class GpuSurface;
struct Framebuffer;
}  // namespace gfx

class TLTimelineLayer {
 public:
  TLTimelineLayer();
  ~TLTimelineLayer();
  TLTimelineLayer(const TLTimelineLayer&) = delete;
  TLTimelineLayer& operator=(const TLTimelineLayer&) = delete;

  // During a frame, on `surface`'s context `vg`; size in scene units, origin in view points.
  void tl_prepare_notes_size_origin_scale_pixelRatio(NVGcontext* vg, gfx::GpuSurface* surface,
                                                    const TLTimelineNotes::Ptr& notes, double w, double h,
                                                    double ox, double oy, double scale, double ratio);
  // Whether the image holds this list at this size and the current transform
  // puts it where it was rendered for.
  bool tl_matches_notes_width_height(NVGcontext* vg, const TLTimelineNotes::Ptr& notes, double w, double h) const;
  void tl_composite(NVGcontext* vg) const;
  // Gives the image up (deleted with its context current) and forgets the list.
  void tl_release();
  NVGcontext* tl_vg() const { return my_vg; }
  bool hasImage() const { return my_fb != nullptr; }
  int image() const;
  int imageWidth() const { return my_fb_w; }
  int imageHeight() const { return my_fb_h; }
  // Times the bars were rendered into an image (tests and benchmarks).
  int renders() const { return my_renders; }

  // Live layers, and images waiting for their context (tests).
  static int tl_live_layers();
  static int tl_retired_images();

 private:
  friend void TLTimelineReleaseContext(NVGcontext* vg);
  void tl_forget();

  NVGcontext* my_vg = nullptr;
  gfx::GpuSurface* my_surface = nullptr;
  gfx::Framebuffer* my_fb = nullptr;
  int my_fb_w = 0, my_fb_h = 0;
  TLTimelineNotes::Ptr my_notes;
  double my_w = 0, my_h = 0;
  double my_ox = 0, my_oy = 0;
  double my_scale = 0, my_ratio = 0;
  double my_px = 0, my_py = 0;
  int my_renders = 0;
};

// The context ends (called with it current, before it is deleted): every
// image made on it is deleted and its layers forget it.
void TLTimelineReleaseContext(NVGcontext* vg);
// During a frame on `vg`: deletes the images retired from it.
void TLTimelineCollect(NVGcontext* vg);
