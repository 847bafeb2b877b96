#pragma once
// A NanoVG back end that draws nothing: the context it makes does all of
// NanoVG's own work (transforms, path flattening and expansion, text layout,
// the glyph atlas) and hands each call its back end gets to the recorder,
// which copies it into a FrameRecord together with the surface operations
// made between them. A GLFramePlayer plays the record on a GL context,
// anywhere, later, to the same pixels. Texture sizes are answered here, so
// NanoVG never waits for the player. One thread at a time (the one drawing).

#include <map>

#include "platform/gfx/FrameRecord.h"
#include "platform/gfx/GpuSurface.h"

namespace gfx {

class FrameRecorder {
 public:
  FrameRecorder();
  ~FrameRecorder();
  FrameRecorder(const FrameRecorder&) = delete;
  FrameRecorder& operator=(const FrameRecorder&) = delete;

  // A context recording here; the player makes its GL twin with the same flags.
  NVGcontext* createContext(int flags);
  void deleteContext(NVGcontext* context);

  // Off-screen layers: their image ids are the recording context's, usable in
  // paints of the same frame at once.
  Framebuffer* createFramebuffer(int width, int height, int imageFlags);
  void deleteFramebuffer(Framebuffer* framebuffer);
  // Null binds the screen.
  void bindFramebuffer(const Framebuffer* framebuffer);
  void clear(float r, float g, float b, float a);
  void copyToScreen(const Framebuffer* framebuffer);
  void setClip(int x, int y, int width, int height);
  void clearClip();

  // What was recorded since the last take; the recorder goes on with `reuse`
  // (emptied), so storage goes round between recorder and player.
  FrameRecord take(FrameRecord reuse = {});
  const FrameRecord& current() const { return record_; }
  int liveTextures() const { return static_cast<int>(textures_.size()); }

 private:
  friend struct FrameRecorderCallbacks;
  struct Texture {
    int type, width, height;
  };
  FrameCommand& push(FrameCommand::Kind kind, int image = 0);

  FrameRecord record_;
  std::map<int, Texture> textures_;
  int nextImage_ = 1;
};

}  // namespace gfx
