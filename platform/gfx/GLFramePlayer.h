#pragma once
// Plays FrameRecords on the current GL 3.3 context through NanoVG's GL3 back
// end, into a screen framebuffer of its own (colour and 8-bit stencil) that
// keeps its contents between frames, and reads regions of it back. It owns
// every GL object the frames make (the NanoVG context, its textures, the
// layers), keyed by the recording context's image ids. Only on the thread
// whose GL context is current; release() before that context goes.

#include <cstdint>
#include <map>
#include <vector>

#include "platform/gfx/FrameRecord.h"

struct NVGLUframebuffer;

namespace gfx {

class GLFramePlayer {
 public:
  GLFramePlayer() = default;
  GLFramePlayer(const GLFramePlayer&) = delete;
  GLFramePlayer& operator=(const GLFramePlayer&) = delete;

  // Plays `frame` on a screen of its size (made anew, black, when the size
  // changed). False when GL could not make the screen or the NanoVG context,
  // or the frame draws with a context this player does not have.
  bool play(const FrameRecord& frame);
  // Copies the screen's rectangle (device pixels, origin at the top left)
  // into `out`, top row first, as 32-bit 0xAARRGGBB pixels.
  void readBack(int x, int y, int width, int height, std::uint32_t* out);
  // Frees every GL object made so far.
  void release();

  int screenWidth() const { return screenWidth_; }
  int screenHeight() const { return screenHeight_; }

 private:
  bool prepareScreen(int width, int height);
  void releaseScreen();
  void releaseContext();
  void run(const FrameRecord& frame, const FrameCommand& command);
  void draw(const FrameRecord& frame, const FrameCommand& command);
  void bind(int image);
  int imageFor(int image) const;

  struct NVGcontext* vg_ = nullptr;
  bool vgFailed_ = false;
  bool missing_ = false;
  unsigned screenFbo_ = 0, screenColour_ = 0, screenStencil_ = 0;
  int screenWidth_ = 0, screenHeight_ = 0;
  int boundHeight_ = 0;
  // Recorded image id to the GL context's, for textures and layers alike.
  std::map<int, int> images_;
  std::map<int, NVGLUframebuffer*> framebuffers_;
  // Each texture's texels as last updated: NanoVG's GL back end updates a
  // rectangle from a pointer to the whole texture.
  struct Texels {
    int width, texel;
    std::vector<unsigned char> bytes;
  };
  std::map<int, Texels> texels_;
  std::vector<NVGpath> paths_;
};

}  // namespace gfx
