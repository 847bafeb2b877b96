// The GL prototypes first: NanoVG's GL header needs them.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/gfx/GLFramePlayer.h"

#include <cstring>

// nanovg_gl.h declares nvgCreateGL3 and nvgDeleteGL3 only when this is defined before it is
// included.
#define NANOVG_GL3 1
#include "nanovg_gl.h"
extern "C" {
#include "nanovg_gl_utils.h"
// Called with 1 when a clip is set and with 0 when it is cleared. It takes no context, so what it
// sets is not tied to vg_, and release() puts it back to 0 itself.
void tlnvgKeepScissor(int keep);
}

namespace gfx {

// A context that cannot be made ends the frame at once. Commands that lack a context only set
// missing_: the rest still runs, and the result is false at the end. missing_ starts afresh with
// each frame, while vgFailed_ stays until releaseContext().
bool GLFramePlayer::play(const FrameRecord& frame) {
  if (!prepareScreen(frame.width, frame.height)) return false;
  missing_ = false;
  for (const FrameCommand& command : frame.commands) {
    run(frame, command);
    if (vgFailed_) return false;
  }
  return !missing_;
}

void GLFramePlayer::run(const FrameRecord& frame, const FrameCommand& command) {
  using Kind = FrameCommand::Kind;
  // Commands handled in this first switch work without a NanoVG context and return from it. The
  // others fall through to the check of vg_ and the second switch.
  switch (command.kind) {
    case Kind::CreateContext:
      // Releasing first also drops the id maps, whose GL images belong to the old context, and
      // resets vgFailed_ before the new result is stored.
      releaseContext();
      vg_ = nvgCreateGL3(command.a);
      vgFailed_ = !vg_;
      return;
    case Kind::BindFramebuffer: bind(command.image); return;
    case Kind::Clear:
      // Acts on whatever framebuffer is bound, and GL limits it to the clip while the scissor test
      // is on.
      glClearColor(command.f[0], command.f[1], command.f[2], command.f[3]);
      glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      return;
    // The flip uses the height of the framebuffer bound now, so the bind must come before the
    // clip. With a bound height of 600, a clip at y 50 of height 100 starts at GL row 600 - 50 -
    // 100 = 450.
    case Kind::SetClip:
      glEnable(GL_SCISSOR_TEST);
      // GL counts rows from the bottom.
      glScissor(command.a, boundHeight_ - command.b - command.d, command.c, command.d);
      tlnvgKeepScissor(1);
      return;
    case Kind::ClearClip:
      glDisable(GL_SCISSOR_TEST);
      tlnvgKeepScissor(0);
      return;
    case Kind::CopyToScreen: {
      auto it = framebuffers_.find(command.image);
      if (it == framebuffers_.end()) return;
      // Both have their origin at the bottom left: a plain copy keeps the picture upright.
      glBindFramebuffer(GL_READ_FRAMEBUFFER, it->second->fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, screenFbo_);
      glBlitFramebuffer(0, 0, screenWidth_, screenHeight_, 0, 0, screenWidth_, screenHeight_, GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
      // The blit left different framebuffers bound for reading and drawing. This puts both back on
      // the screen and brings the viewport and boundHeight_ in line with it.
      bind(0);
      return;
    }
    case Kind::DeleteContext: releaseContext(); return;
    default: break;
  }
  if (!vg_) {
    // A frame made on a context this player never had (it was lost): it cannot be drawn.
    const bool frees = command.kind == Kind::DeleteTexture || command.kind == Kind::DeleteFramebuffer;
    // A delete has nothing to undo here, so it does not fail the frame; anything else that gets
    // this far does, even a Viewport or a Flush.
    if (!frees) missing_ = true;
    return;
  }
  // The geometry was already transformed and flattened while recording, so the GL back end's
  // callbacks are called directly, past NanoVG's drawing functions.
  NVGparams& gl = *nvgInternalParams(vg_);
  switch (command.kind) {
    case Kind::CreateTexture: {
      const unsigned char* data = command.count ? frame.bytes.data() + command.first : nullptr;
      const int made = gl.renderCreateTexture(gl.userPtr, command.a, command.b, command.c, command.d, data);
      // With no entry in the maps, later updates of this image are skipped and paints that name it
      // get image 0.
      if (made <= 0) break;
      images_[command.image] = made;
      Texels& texels = texels_[command.image];
      texels.width = command.b;
      texels.texel = frameTexelBytes(command.a);
      // Starts as zeros, so a texture made without data has a full-sized copy for later updates to
      // patch. With data, the size equals command.count, as the recorder computes it from the same
      // width, height and texel size.
      texels.bytes.assign(static_cast<std::size_t>(command.b) * command.c * texels.texel, 0);
      if (data) std::memcpy(texels.bytes.data(), data, texels.bytes.size());
      break;
    }
    case Kind::DeleteTexture: {
      const int image = imageFor(command.image);
      if (image) gl.renderDeleteTexture(gl.userPtr, image);
      images_.erase(command.image);
      texels_.erase(command.image);
      break;
    }
    case Kind::UpdateTexture: {
      auto it = texels_.find(command.image);
      const int image = imageFor(command.image);
      if (it == texels_.end() || !image) break;
      Texels& texels = it->second;
      // The record holds the rectangle's rows tightly packed, while the copy has whole texture
      // rows. For an RGBA texture 512 wide, stride is 2048; with a rectangle at x 8, y 2 and 16
      // wide, its second row goes from 64 bytes into the stored data to 2048 * 3 + 32 = 6176.
      const std::size_t stride = static_cast<std::size_t>(texels.width) * texels.texel;
      const std::size_t row = static_cast<std::size_t>(command.c) * texels.texel;
      for (int r = 0; r < command.d; ++r)
        std::memcpy(texels.bytes.data() + stride * (command.b + r) + static_cast<std::size_t>(command.a) * texels.texel,
                    frame.bytes.data() + command.first + row * r, row);
      gl.renderUpdateTexture(gl.userPtr, image, command.a, command.b, command.c, command.d, texels.bytes.data());
      break;
    }
    case Kind::Viewport: gl.renderViewport(gl.userPtr, command.f[0], command.f[1], command.f[2]); break;
    case Kind::Cancel: gl.renderCancel(gl.userPtr); break;
    case Kind::Flush: gl.renderFlush(gl.userPtr); break;
    case Kind::Fill:
    case Kind::Stroke:
    case Kind::Triangles: draw(frame, command); break;
    case Kind::CreateFramebuffer: {
      NVGLUframebuffer* made = nvgluCreateFramebuffer(vg_, command.a, command.b, command.c);
      // Creation leaves the framebuffer that was bound before; the screen stays bound.
      bind(0);
      if (!made) break;
      framebuffers_[command.image] = made;
      // The layer's texture belongs to the NVGLUframebuffer and is freed with it, so it is listed
      // here for paints but gets no entry in texels_.
      images_[command.image] = made->image;
      break;
    }
    case Kind::DeleteFramebuffer: {
      auto it = framebuffers_.find(command.image);
      if (it == framebuffers_.end()) break;
      nvgluDeleteFramebuffer(it->second);
      framebuffers_.erase(it);
      images_.erase(command.image);
      break;
    }
    default: break;
  }
}

void GLFramePlayer::draw(const FrameRecord& frame, const FrameCommand& command) {
  NVGparams& gl = *nvgInternalParams(vg_);
  const FrameDraw& d = frame.draws[static_cast<std::size_t>(command.draw)];
  // The frame is const and its image ids are the recorder's, so a copy of the paint carries the GL
  // context's id instead.
  NVGpaint paint = d.paint;
  paint.image = imageFor(paint.image);
  NVGscissor scissor = d.scissor;
  // NanoVG's back end takes its vertices as non-const pointers it only reads.
  auto* vertices = const_cast<NVGvertex*>(frame.vertices.data());
  if (command.kind == FrameCommand::Kind::Triangles) {
    gl.renderTriangles(gl.userPtr, &paint, d.composite, &scissor, vertices + command.first,
                       static_cast<int>(command.count), d.fringe);
    return;
  }
  // The vector is reused to save allocations. That works although GL draws only at the flush,
  // because NanoVG's GL back end copies the vertices during the fill or stroke call.
  paths_.clear();
  for (std::uint32_t i = 0; i < command.count; ++i) {
    const FramePath& p = frame.paths[command.first + i];
    NVGpath path{};
    path.first = p.first;
    path.count = p.count;
    path.closed = p.closed;
    path.nbevel = p.nbevel;
    path.fill = vertices + p.fill;
    path.nfill = static_cast<int>(p.nfill);
    path.stroke = vertices + p.stroke;
    path.nstroke = static_cast<int>(p.nstroke);
    path.winding = p.winding;
    path.convex = p.convex;
    paths_.push_back(path);
  }
  if (command.kind == FrameCommand::Kind::Fill) {
    gl.renderFill(gl.userPtr, &paint, d.composite, &scissor, d.fringe, d.bounds, paths_.data(),
                  static_cast<int>(paths_.size()));
  } else {
    gl.renderStroke(gl.userPtr, &paint, d.composite, &scissor, d.fringe, d.strokeWidth, paths_.data(),
                    static_cast<int>(paths_.size()));
  }
}

// Gives 0, NanoVG's "no image", for 0 itself and for ids that have no GL image.
int GLFramePlayer::imageFor(int image) const {
  if (image == 0) return 0;
  auto it = images_.find(image);
  return it == images_.end() ? 0 : it->second;
}

// Image 0 and ids without a layer both lead to the screen. A layer's size is asked of NanoVG,
// which needs vg_; that holds because framebuffers_ is emptied whenever the context goes.
void GLFramePlayer::bind(int image) {
  auto it = image ? framebuffers_.find(image) : framebuffers_.end();
  if (it != framebuffers_.end()) {
    int w = 0, h = 0;
    nvgImageSize(vg_, it->second->image, &w, &h);
    glBindFramebuffer(GL_FRAMEBUFFER, it->second->fbo);
    glViewport(0, 0, w, h);
    boundHeight_ = h;
    return;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, screenFbo_);
  boundHeight_ = screenHeight_;
  glViewport(0, 0, screenWidth_, screenHeight_);
}

// A screen of the same size is kept with its contents, which partial frames paint over. That path
// binds nothing, so a frame has to begin with its own bind, as GLSurface records it.
bool GLFramePlayer::prepareScreen(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  if (screenFbo_ && screenWidth_ == width && screenHeight_ == height) return true;
  releaseScreen();
  glGenRenderbuffers(1, &screenColour_);
  glBindRenderbuffer(GL_RENDERBUFFER, screenColour_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glGenRenderbuffers(1, &screenStencil_);
  glBindRenderbuffer(GL_RENDERBUFFER, screenStencil_);
  // NanoVG fills shapes that are not convex by way of the stencil buffer, so the screen needs one
  // besides its colour.
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
  glGenFramebuffers(1, &screenFbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, screenFbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, screenColour_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, screenStencil_);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    // Sets the names and sizes back to 0, so the next frame tries to build the screen again.
    releaseScreen();
    return false;
  }
  screenWidth_ = width;
  screenHeight_ = height;
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  boundHeight_ = height;
  return true;
}

void GLFramePlayer::releaseScreen() {
  if (screenFbo_) glDeleteFramebuffers(1, &screenFbo_);
  if (screenColour_) glDeleteRenderbuffers(1, &screenColour_);
  if (screenStencil_) glDeleteRenderbuffers(1, &screenStencil_);
  screenFbo_ = screenColour_ = screenStencil_ = 0;
  screenWidth_ = screenHeight_ = 0;
}

// The rectangle must lie within the screen and `out` must hold width * height pixels. On a screen
// 1080 high, y 200 with height 300 reads from GL row 1080 - 200 - 300 = 580. Binding the screen
// first matters because the frame may have ended with a layer bound.
void GLFramePlayer::readBack(int x, int y, int width, int height, std::uint32_t* out) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, screenFbo_);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // BGRA bytes are 32-bit 0xAARRGGBB pixels; GL counts rows from the bottom.
  glReadPixels(x, screenHeight_ - y - height, width, height, GL_BGRA, GL_UNSIGNED_BYTE, out);
  const std::size_t row = static_cast<std::size_t>(width);
  std::vector<std::uint32_t> swap(row);
  // Turns the rows over in place, working from both ends to the middle; with 3 rows, 0 and 2
  // change places and 1 stays.
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::memcpy(swap.data(), out + row * top, row * 4);
    std::memcpy(out + row * top, out + row * bottom, row * 4);
    std::memcpy(out + row * bottom, swap.data(), row * 4);
  }
}

// Layers go before the context, since deleting one also deletes its image through that context.
// The GL context they were made on must be current.
void GLFramePlayer::releaseContext() {
  if (vg_) {
    for (auto& [image, framebuffer] : framebuffers_) nvgluDeleteFramebuffer(framebuffer);
    nvgDeleteGL3(vg_);
  }
  vg_ = nullptr;
  vgFailed_ = false;
  framebuffers_.clear();
  images_.clear();
  texels_.clear();
}

void GLFramePlayer::release() {
  releaseContext();
  releaseScreen();
  tlnvgKeepScissor(0);
}

}  // namespace gfx
