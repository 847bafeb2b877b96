/*
 * Turns NanoVG's back-end calls and the surface's own operations into one ordered list of
 * commands, with vertices, paths, paints and texels appended to shared arrays that commands refer
 * to by offset. createContext gives NanoVG a table of static callbacks whose user pointer is the
 * recorder, so they write into the same record_ as the public methods. A command carries no target
 * or clip of its own: it depends on the bind and clip commands before it, so the order must be
 * kept. textures_ and nextImage_ outlive take(), which lets a later frame use images made in an
 * earlier one.
 */
#include "platform/gfx/FrameRecorder.h"

#include <cstring>
#include <utility>

namespace gfx {

// NanoVG's back-end callbacks, each copying what it was handed.
struct FrameRecorderCallbacks {
  static FrameRecorder& self(void* user) { return *static_cast<FrameRecorder*>(user); }

  // There is nothing to set up, but NanoVG takes a zero result as a failed start and gives up the
  // context.
  static int create(void*, void*) { return 1; }
  // Ids come from a counter that starts at 1 and is not wound back, so 0 stays free for "no image"
  // and a deleted id cannot come to mean another texture. Without `data` the command's count stays
  // 0, which the player reads as a texture made without contents.
  static int createTexture(void* user, int type, int w, int h, int flags, const unsigned char* data) {
    auto& s = self(user);
    const int id = s.nextImage_++;
    s.textures_[id] = {type, w, h};
    FrameCommand& command = s.push(FrameCommand::Kind::CreateTexture, id);
    command.a = type;
    command.b = w;
    command.c = h;
    command.d = flags;
    if (data) {
      auto& bytes = s.record_.bytes;
      const std::size_t size = static_cast<std::size_t>(w) * h * frameTexelBytes(type);
      command.first = static_cast<std::uint32_t>(bytes.size());
      command.count = static_cast<std::uint32_t>(size);
      bytes.insert(bytes.end(), data, data + size);
    }
    return id;
  }
  // An unknown or already deleted id records nothing, so the player gets one delete for each
  // texture at the most.
  static int deleteTexture(void* user, int image) {
    auto& s = self(user);
    if (!s.textures_.erase(image)) return 0;
    s.push(FrameCommand::Kind::DeleteTexture, image);
    return 1;
  }
  // `data` is the whole texture; only the rectangle's rows are kept.
  static int updateTexture(void* user, int image, int x, int y, int w, int h, const unsigned char* data) {
    auto& s = self(user);
    auto it = s.textures_.find(image);
    if (it == s.textures_.end()) return 0;
    const int texel = frameTexelBytes(it->second.type);
    const std::size_t stride = static_cast<std::size_t>(it->second.width) * texel;
    const std::size_t row = static_cast<std::size_t>(w) * texel;
    auto& bytes = s.record_.bytes;
    // The texels are kept by offset because `bytes` may move as it grows. For an alpha texture 512
    // wide and a rectangle at x 10, y 3 of 20 by 5, stride is 512 and row is 20: the first row is
    // read from 512 * 3 + 10 = 1546, and 100 bytes are stored without gaps.
    const std::size_t first = bytes.size();
    bytes.resize(first + row * h);
    for (int r = 0; r < h; ++r)
      std::memcpy(bytes.data() + first + row * r, data + stride * (y + r) + static_cast<std::size_t>(x) * texel, row);
    FrameCommand& command = s.push(FrameCommand::Kind::UpdateTexture, image);
    command.a = x;
    command.b = y;
    command.c = w;
    command.d = h;
    command.first = static_cast<std::uint32_t>(first);
    command.count = static_cast<std::uint32_t>(row * h);
    return 1;
  }
  // Layers have entries in textures_ too, so NanoVG can ask for the size of a layer's image as it
  // does for a texture's.
  static int textureSize(void* user, int image, int* w, int* h) {
    auto& s = self(user);
    auto it = s.textures_.find(image);
    if (it == s.textures_.end()) return 0;
    *w = it->second.width;
    *h = it->second.height;
    return 1;
  }
  static void viewport(void* user, float width, float height, float ratio) {
    FrameCommand& command = self(user).push(FrameCommand::Kind::Viewport);
    command.f[0] = width;
    command.f[1] = height;
    command.f[2] = ratio;
  }
  static void cancel(void* user) { self(user).push(FrameCommand::Kind::Cancel); }
  static void flush(void* user) { self(user).push(FrameCommand::Kind::Flush); }

  // Adds the command and its FrameDraw together, so the caller can fill in bounds or stroke width
  // through draws.back(). The returned reference stays good while draws, paths and vertices grow,
  // since those are other vectors, but the next push() may invalidate it.
  static FrameCommand& draw(FrameRecorder& s, FrameCommand::Kind kind, const NVGpaint* paint,
                            NVGcompositeOperationState composite, const NVGscissor* scissor, float fringe) {
    auto& draws = s.record_.draws;
    FrameCommand& command = s.push(kind);
    command.draw = static_cast<int>(draws.size());
    draws.push_back({*paint, composite, *scissor, fringe, 0, {0, 0, 0, 0}});
    return command;
  }
  // Returns the index where the copy starts. With a count of 0 the pointer is not touched and the
  // index marks an empty range.
  static std::uint32_t copyVertices(FrameRecorder& s, const NVGvertex* verts, int count) {
    auto& vertices = s.record_.vertices;
    const auto first = static_cast<std::uint32_t>(vertices.size());
    if (count > 0) vertices.insert(vertices.end(), verts, verts + count);
    return first;
  }
  // Each path's fill vertices go in first, then its stroke vertices. Two paths with 4 fill and 10
  // stroke vertices each, in an empty record, get fills at 0 and 14 and strokes at 4 and 18. The
  // paths of one command lie side by side, so first and count are enough to find them.
  static void copyPaths(FrameRecorder& s, FrameCommand& command, const NVGpath* paths, int npaths) {
    auto& out = s.record_.paths;
    command.first = static_cast<std::uint32_t>(out.size());
    command.count = static_cast<std::uint32_t>(npaths);
    for (int i = 0; i < npaths; ++i) {
      const NVGpath& p = paths[i];
      const std::uint32_t fill = copyVertices(s, p.fill, p.nfill);
      const std::uint32_t stroke = copyVertices(s, p.stroke, p.nstroke);
      out.push_back({p.first, p.count, p.closed, p.nbevel, fill, static_cast<std::uint32_t>(p.nfill), stroke,
                     static_cast<std::uint32_t>(p.nstroke), p.winding, p.convex});
    }
  }
  static void fill(void* user, NVGpaint* paint, NVGcompositeOperationState composite, NVGscissor* scissor,
                   float fringe, const float* bounds, const NVGpath* paths, int npaths) {
    auto& s = self(user);
    FrameCommand& command = draw(s, FrameCommand::Kind::Fill, paint, composite, scissor, fringe);
    std::memcpy(s.record_.draws.back().bounds, bounds, sizeof(float) * 4);
    copyPaths(s, command, paths, npaths);
  }
  static void stroke(void* user, NVGpaint* paint, NVGcompositeOperationState composite, NVGscissor* scissor,
                     float fringe, float strokeWidth, const NVGpath* paths, int npaths) {
    auto& s = self(user);
    FrameCommand& command = draw(s, FrameCommand::Kind::Stroke, paint, composite, scissor, fringe);
    s.record_.draws.back().strokeWidth = strokeWidth;
    copyPaths(s, command, paths, npaths);
  }
  // Here first and count are a range of vertices, not of paths as for fills and strokes.
  static void triangles(void* user, NVGpaint* paint, NVGcompositeOperationState composite, NVGscissor* scissor,
                        const NVGvertex* verts, int nverts, float fringe) {
    auto& s = self(user);
    FrameCommand& command = draw(s, FrameCommand::Kind::Triangles, paint, composite, scissor, fringe);
    command.first = copyVertices(s, verts, nverts);
    command.count = static_cast<std::uint32_t>(nverts);
  }
  static void destroy(void*) {}
};

FrameRecorder::FrameRecorder() = default;
FrameRecorder::~FrameRecorder() = default;

// The reference points into the commands vector: finish with it before anything else is pushed.
FrameCommand& FrameRecorder::push(FrameCommand::Kind kind, int image) {
  record_.commands.push_back(FrameCommand{kind});
  record_.commands.back().image = image;
  return record_.commands.back();
}

NVGcontext* FrameRecorder::createContext(int flags) {
  // The player's context exists before the textures NanoVG makes as it starts.
  push(FrameCommand::Kind::CreateContext).a = flags;
  NVGparams params{};
  params.userPtr = this;
  // NanoVG itself builds the antialiasing fringe into the geometry, so this must agree with the
  // flags that the player's context is made with.
  params.edgeAntiAlias = flags & 1;  // the GL back end's NVG_ANTIALIAS
  params.renderCreate = FrameRecorderCallbacks::create;
  params.renderCreateTexture = FrameRecorderCallbacks::createTexture;
  params.renderDeleteTexture = FrameRecorderCallbacks::deleteTexture;
  params.renderUpdateTexture = FrameRecorderCallbacks::updateTexture;
  params.renderGetTextureSize = FrameRecorderCallbacks::textureSize;
  params.renderViewport = FrameRecorderCallbacks::viewport;
  params.renderCancel = FrameRecorderCallbacks::cancel;
  params.renderFlush = FrameRecorderCallbacks::flush;
  params.renderFill = FrameRecorderCallbacks::fill;
  params.renderStroke = FrameRecorderCallbacks::stroke;
  params.renderTriangles = FrameRecorderCallbacks::triangles;
  params.renderDelete = FrameRecorderCallbacks::destroy;
  NVGcontext* context = nvgCreateInternal(&params, nullptr);
  // CreateContext is already in the record, so a failure here is balanced by a delete and the
  // player does not keep a context nobody draws with.
  if (!context) push(FrameCommand::Kind::DeleteContext);
  return context;
}

// NanoVG deletes its own font textures through deleteTexture while it shuts down, so DeleteContext
// has to be recorded after nvgDeleteInternal. Clearing textures_ makes a later deleteFramebuffer
// of an old layer free only its struct, with no command.
void FrameRecorder::deleteContext(NVGcontext* context) {
  if (!context) return;
  nvgDeleteInternal(context);
  // Layers and textures the context still had go with it.
  textures_.clear();
  push(FrameCommand::Kind::DeleteContext);
}

// Takes its id from the same counter as the textures, since a paint names either by a plain image
// id. The caller owns the result and gives it back through deleteFramebuffer; a width or height of
// 0 or less gives null and records nothing.
Framebuffer* FrameRecorder::createFramebuffer(int width, int height, int imageFlags) {
  if (width <= 0 || height <= 0) return nullptr;
  const int id = nextImage_++;
  textures_[id] = {NVG_TEXTURE_RGBA, width, height};
  FrameCommand& command = push(FrameCommand::Kind::CreateFramebuffer, id);
  command.a = width;
  command.b = height;
  command.c = imageFlags;
  return new Framebuffer{id, width, height, this};
}

void FrameRecorder::deleteFramebuffer(Framebuffer* framebuffer) {
  if (!framebuffer) return;
  // A layer that outlived its context was freed with it.
  if (textures_.erase(framebuffer->image)) push(FrameCommand::Kind::DeleteFramebuffer, framebuffer->image);
  delete framebuffer;
}

void FrameRecorder::bindFramebuffer(const Framebuffer* framebuffer) {
  push(FrameCommand::Kind::BindFramebuffer, framebuffer ? framebuffer->image : 0);
}

void FrameRecorder::clear(float r, float g, float b, float a) {
  FrameCommand& command = push(FrameCommand::Kind::Clear);
  command.f[0] = r;
  command.f[1] = g;
  command.f[2] = b;
  command.f[3] = a;
}

// The layer must not be null, and should be as large as the screen, because the player copies a
// rectangle of the screen's size. GLSurface::copyToScreen checks both before it calls this.
void FrameRecorder::copyToScreen(const Framebuffer* framebuffer) {
  push(FrameCommand::Kind::CopyToScreen, framebuffer->image);
}

void FrameRecorder::setClip(int x, int y, int width, int height) {
  FrameCommand& command = push(FrameCommand::Kind::SetClip);
  command.a = x;
  command.b = y;
  command.c = width;
  command.d = height;
}

void FrameRecorder::clearClip() { push(FrameCommand::Kind::ClearClip); }

// After the swap `reuse` holds the recorded frame, and record_ has the emptied storage. The
// frame's width and height are still 0, and the player refuses such a frame, so the caller sets
// them before handing it on.
FrameRecord FrameRecorder::take(FrameRecord reuse) {
  reuse.clear();
  std::swap(record_, reuse);
  return reuse;
}

}  // namespace gfx
