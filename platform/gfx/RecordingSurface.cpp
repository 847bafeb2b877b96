/*
 * Runs NanoVG without a GPU by giving it callbacks that append a RecordedCall to the surface's
 * list instead of drawing. The surface travels as NanoVG's user pointer, so the callbacks reach
 * its textures, target and clip. Binding a layer or setting a clip only changes state that later
 * records copy, so both must happen before the drawing they should apply to. Layers are NanoVG
 * images, and the image id doubles as the target in the records.
 */
#include "platform/gfx/RecordingSurface.h"

#include <algorithm>
#include <limits>

namespace gfx {

namespace {

// An inside-out box, so the first vertex replaces all four sides: (3,5) then (1,9) gives {1, 5, 3,
// 9}. A call without vertices keeps it inside out, with min above max.
std::array<float, 4> emptyBounds() {
  const float big = std::numeric_limits<float>::max();
  return {big, big, -big, -big};
}

void grow(std::array<float, 4>& box, const NVGvertex* verts, int count) {
  for (int i = 0; i < count; ++i) {
    box[0] = std::min(box[0], verts[i].x);
    box[1] = std::min(box[1], verts[i].y);
    box[2] = std::max(box[2], verts[i].x);
    box[3] = std::max(box[3], verts[i].y);
  }
}

}  // namespace

// NanoVG's back-end callbacks, each recording what it was handed.
struct RecordingCallbacks {
  // The pointer is the surface makeContext was given, so that surface must outlive the context.
  static RecordingSurface& self(void* user) { return *static_cast<RecordingSurface*>(user); }

  // Non-zero means success; on zero NanoVG would give up on the context.
  static int create(void*, void*) { return 1; }
  static int createTexture(void* user, int type, int w, int h, int flags, const unsigned char*) {
    auto& s = self(user);
    // Ids start at 1 and are not reused, so 0 stays free for the screen and an old record's target
    // can't come to mean a newer layer.
    const int id = s.nextTexture_++;
    s.textures_[id] = {type, w, h, flags};
    return id;
  }
  static int deleteTexture(void* user, int image) { return self(user).textures_.erase(image) ? 1 : 0; }
  static int updateTexture(void* user, int image, int, int, int, int, const unsigned char*) {
    return self(user).textures_.count(image) ? 1 : 0;
  }
  static int textureSize(void* user, int image, int* w, int* h) {
    auto& s = self(user);
    auto it = s.textures_.find(image);
    if (it == s.textures_.end()) return 0;
    *w = it->second.width;
    *h = it->second.height;
    return 1;
  }
  static void viewport(void* user, float width, float height, float ratio) {
    auto& s = self(user);
    RecordedCall call;
    call.kind = RecordedCall::Kind::Frame;
    call.target = s.target_;
    call.width = width;
    call.height = height;
    call.ratio = ratio;
    s.calls_.push_back(call);
  }
  // Draws are recorded as NanoVG hands them over, not at flush, so those of a cancelled frame stay
  // in the list.
  static void cancel(void*) {}
  static void flush(void* user) {
    auto& s = self(user);
    RecordedCall call;
    call.kind = RecordedCall::Kind::Flush;
    call.target = s.target_;
    s.calls_.push_back(call);
  }
  // Copies the paint and scissor, as NanoVG's pointers hold only for the callback. The clip is
  // copied even when none is set, so check `clipped` before reading it.
  static RecordedCall draw(RecordingSurface& s, RecordedCall::Kind kind, const NVGpaint* paint,
                           const NVGscissor* scissor) {
    RecordedCall call;
    call.kind = kind;
    call.target = s.target_;
    call.paint = *paint;
    call.scissor = *scissor;
    call.bounds = emptyBounds();
    call.clipped = s.clipped_;
    call.clip = s.clip_;
    return call;
  }
  static void fill(void* user, NVGpaint* paint, NVGcompositeOperationState, NVGscissor* scissor, float,
                   const float*, const NVGpath* paths, int npaths) {
    auto& s = self(user);
    RecordedCall call = draw(s, RecordedCall::Kind::Fill, paint, scissor);
    // Counts only the fill vertices; the antialiasing fringe, which NanoVG keeps in each path's
    // `stroke`, is in neither the bounds nor the count.
    for (int i = 0; i < npaths; ++i) {
      grow(call.bounds, paths[i].fill, paths[i].nfill);
      call.vertexCount += paths[i].nfill;
    }
    s.calls_.push_back(call);
  }
  static void stroke(void* user, NVGpaint* paint, NVGcompositeOperationState, NVGscissor* scissor, float,
                     float strokeWidth, const NVGpath* paths, int npaths) {
    auto& s = self(user);
    RecordedCall call = draw(s, RecordedCall::Kind::Stroke, paint, scissor);
    call.strokeWidth = strokeWidth;
    // NanoVG has already widened the line into triangles, so the bounds cover its thickness, not
    // just its centre line.
    for (int i = 0; i < npaths; ++i) {
      grow(call.bounds, paths[i].stroke, paths[i].nstroke);
      call.vertexCount += paths[i].nstroke;
    }
    s.calls_.push_back(call);
  }
  static void triangles(void* user, NVGpaint* paint, NVGcompositeOperationState, NVGscissor* scissor,
                        const NVGvertex* verts, int nverts, float) {
    auto& s = self(user);
    RecordedCall call = draw(s, RecordedCall::Kind::Triangles, paint, scissor);
    grow(call.bounds, verts, nverts);
    call.vertexCount = nverts;
    s.calls_.push_back(call);
  }
  static void destroy(void*) {}
};

RecordingSurface::RecordingSurface() = default;
RecordingSurface::~RecordingSurface() = default;

void RecordingSurface::renderNow() {
  target_ = 0;
  lastRegion_ = {};
  ++frames_;
  runFrame();
}

void RecordingSurface::renderRegionNow(const QRect& viewRect) {
  target_ = 0;
  lastRegion_ = viewRect;
  // Taken before the count goes up: the first frame has no earlier contents to keep, so it runs
  // whole.
  const bool first = frames_ == 0;
  ++frames_;
  // A frame that drew everything hands all of it on.
  if (runFrame(first)) lastRegion_ = {};
}

void RecordingSurface::setClip(const QRect& deviceRect) {
  clipped_ = true;
  clip_ = {deviceRect.x(), deviceRect.y(), deviceRect.width(), deviceRect.height()};
}

NVGcontext* RecordingSurface::makeContext(RecordingSurface& surface) {
  // NanoVG copies this struct, so a local one is enough.
  NVGparams params{};
  params.userPtr = &surface;
  params.edgeAntiAlias = 1;
  params.renderCreate = RecordingCallbacks::create;
  params.renderCreateTexture = RecordingCallbacks::createTexture;
  params.renderDeleteTexture = RecordingCallbacks::deleteTexture;
  params.renderUpdateTexture = RecordingCallbacks::updateTexture;
  params.renderGetTextureSize = RecordingCallbacks::textureSize;
  params.renderViewport = RecordingCallbacks::viewport;
  params.renderCancel = RecordingCallbacks::cancel;
  params.renderFlush = RecordingCallbacks::flush;
  params.renderFill = RecordingCallbacks::fill;
  params.renderStroke = RecordingCallbacks::stroke;
  params.renderTriangles = RecordingCallbacks::triangles;
  params.renderDelete = RecordingCallbacks::destroy;
  return nvgCreateInternal(&params, nullptr);
}

NVGcontext* RecordingSurface::createContext(int) {
  if (failContext_) return nullptr;
  NVGcontext* context = makeContext(*this);
  if (context) ++contextsMade_;
  return context;
}

// NanoVG frees its font textures through deleteTexture here, but not the layers' images.
void RecordingSurface::deleteContext(NVGcontext* context) { nvgDeleteInternal(context); }

Framebuffer* RecordingSurface::createFramebuffer(NVGcontext* context, int width, int height, int imageFlags) {
  if (failFramebuffers_) return nullptr;
  const int image = nvgCreateImageRGBA(context, width, height, imageFlags | NVG_IMAGE_FLIPY | NVG_IMAGE_PREMULTIPLIED,
                                       nullptr);
  if (image <= 0) return nullptr;
  ++liveFramebuffers_;
  // The handle keeps the context for deleteFramebuffer, so a layer must be deleted before its
  // context.
  return new Framebuffer{image, width, height, context};
}

void RecordingSurface::bindFramebuffer(Framebuffer* framebuffer) { target_ = framebuffer ? framebuffer->image : 0; }

void RecordingSurface::deleteFramebuffer(Framebuffer* framebuffer) {
  if (!framebuffer) return;
  nvgDeleteImage(static_cast<NVGcontext*>(framebuffer->handle), framebuffer->image);
  --liveFramebuffers_;
  // Falls back to the screen, so later draws aren't tagged with a deleted layer.
  if (target_ == framebuffer->image) target_ = 0;
  delete framebuffer;
}

// Copies matching draws in recording order, from every frame since the last clear().
std::vector<RecordedCall> RecordingSurface::drawsTo(int target) const {
  std::vector<RecordedCall> out;
  for (const auto& call : calls_)
    if (call.target == target && call.kind != RecordedCall::Kind::Frame && call.kind != RecordedCall::Kind::Flush)
      out.push_back(call);
  return out;
}

}  // namespace gfx
