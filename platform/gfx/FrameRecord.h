#pragma once
// One frame of the scene as data: what NanoVG handed its back end (textures,
// viewports, fills, strokes, triangles, flushes) and the surface's own
// operations between them (layers made, bound, cleared, copied, clipped), in
// the order they were made, with copies of every paint, path, vertex and
// texel they use. It owns all it holds, so the thread that records it and the
// one that plays it share nothing. Image ids are the recording context's.

#include <cstdint>
#include <vector>

#include "platform/gfx/NanoVG.h"

namespace gfx {

struct FrameCommand {
  enum class Kind : std::uint8_t {
    CreateContext,      // a: NanoVG flags
    DeleteContext,
    CreateTexture,      // image; a: type, b: width, c: height, d: flags; bytes [first, first + count) or none
    DeleteTexture,      // image
    UpdateTexture,      // image; a, b, c, d: x, y, width, height; bytes [first, first + count), rows of that rect
    Viewport,           // f: width, height, pixel ratio
    Cancel,
    Flush,
    Fill,               // draw; paths [first, first + count)
    Stroke,             // draw; paths [first, first + count)
    Triangles,          // draw; vertices [first, first + count)
    CreateFramebuffer,  // image; a: width, b: height, c: image flags
    DeleteFramebuffer,  // image
    BindFramebuffer,    // image, 0 for the screen
    Clear,              // f: r, g, b, a
    CopyToScreen,       // image
    SetClip,            // a, b, c, d: x, y, width, height in device pixels, origin at the top left
    ClearClip,
  };
  Kind kind;
  int image = 0;
  int a = 0, b = 0, c = 0, d = 0;
  float f[4] = {0, 0, 0, 0};
  int draw = -1;
  std::uint32_t first = 0, count = 0;
};

// What a fill, stroke or triangle batch was given besides its geometry.
struct FrameDraw {
  NVGpaint paint;
  NVGcompositeOperationState composite;
  NVGscissor scissor;
  float fringe;
  float strokeWidth;
  float bounds[4];
};

// A path with its fill and stroke vertices as ranges of the record's vertices.
struct FramePath {
  int first, count;
  unsigned char closed;
  int nbevel;
  std::uint32_t fill, nfill, stroke, nstroke;
  int winding, convex;
};

// Bytes per texel of a NanoVG texture type.
inline int frameTexelBytes(int type) {
  switch (type) {
    case NVG_TEXTURE_ALPHA: return 1;
    case NVG_TEXTURE_BGR:
    case NVG_TEXTURE_RGB: return 3;
    default: return 4;
  }
}

struct FrameRecord {
  std::vector<FrameCommand> commands;
  std::vector<FrameDraw> draws;
  std::vector<FramePath> paths;
  std::vector<NVGvertex> vertices;
  std::vector<unsigned char> bytes;

  // The screen the frame draws on, in device pixels.
  int width = 0, height = 0;

  bool empty() const { return commands.empty(); }
  // Empties the record and keeps its storage for the next frame.
  void clear() {
    commands.clear();
    draws.clear();
    paths.clear();
    vertices.clear();
    bytes.clear();
    width = height = 0;
  }
};

}  // namespace gfx
