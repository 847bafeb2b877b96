#pragma once
// Where a scene host draws: a NanoVG context on a surface, off-screen layers
// that keep their contents between frames and can be drawn as images, and a way
// to run a frame now. The real back end is GL shown by a widget (GLSurface); tests use
// a recording one (RecordingSurface) that needs no GPU. Main thread only.

#include <QRect>
#include <functional>

struct NVGcontext;
class QWidget;

namespace gfx {

// An off-screen layer: draws go to it while it is bound; its colour texture is
// the NanoVG image `image` of the context it was made on.
struct Framebuffer {
  int image = 0;
  int width = 0;
  int height = 0;
  void* handle = nullptr;  // the back end's own record
};

class GpuSurface {
 public:
  virtual ~GpuSurface() = default;

  // The native view that shows the surface, or null (headless).
  virtual QWidget* widget() = 0;

  // Runs `frame` once, at once, with the context current and the screen bound.
  // Nothing runs when the surface cannot draw now (not shown yet).
  virtual void renderNow() = 0;
  // The same for a frame that changes only `viewRect` (view points) of what is
  // on screen: only that region needs to reach the screen. The frame may still
  // have to be drawn whole (see wholeFrame).
  virtual void renderRegionNow(const QRect& viewRect) { renderNow(); }
  // During a frame: whether the screen's previous contents are lost (first
  // frame, new framebuffer), so the frame must draw everything.
  bool wholeFrame() const { return whole_; }
  // During a frame: the frame draws everything after all (the static layer
  // was rebuilt), so all of it must reach the screen.
  void markWholeFrame() { whole_ = true; }
  void setFrameHandler(std::function<void()> frame) { frame_ = std::move(frame); }
  // Called with the context still current just before the surface loses it
  // (re-parenting into another window, the window changing): everything made
  // on the old NanoVG context must be released here.
  void setContextLostHandler(std::function<void()> lost) { lost_ = std::move(lost); }

  // Name of the back end's context maker, for the failure line.
  virtual const char* contextFunctionName() const = 0;
  // During a frame only. Null on failure.
  virtual NVGcontext* createContext(int flags) = 0;
  virtual void deleteContext(NVGcontext* context) = 0;

  // During a frame only; sizes in device pixels.
  virtual Framebuffer* createFramebuffer(NVGcontext* context, int width, int height, int imageFlags) = 0;
  // Null binds the screen (the surface's own framebuffer) again. Sets the viewport too.
  virtual void bindFramebuffer(Framebuffer* framebuffer) = 0;
  virtual void deleteFramebuffer(Framebuffer* framebuffer) = 0;
  // Fills the bound framebuffer's colour with the colour and clears its
  // stencil: a layer starts with undefined contents and keeps the last ones.
  virtual void clearWithColor(float r, float g, float b, float a) {}
  // Copies a layer of the screen's pixel size onto the bound screen as it is,
  // faster than drawing it as an image; false when the back end cannot (the
  // caller then draws the image).
  virtual bool copyToScreen(Framebuffer* framebuffer) { return false; }
  // Limits clears, copies and draws into the bound framebuffer to `deviceRect`
  // (device pixels, origin at the top left) until clearClip.
  virtual void setClip(const QRect& deviceRect) {}
  virtual void clearClip() {}

 protected:
  // Returns whether the frame drew everything.
  bool runFrame(bool whole = true) {
    whole_ = whole;
    if (frame_) frame_();
    const bool drewWhole = whole_;
    whole_ = true;
    return drewWhole;
  }
  void runContextLost() const {
    if (lost_) lost_();
  }

 private:
  std::function<void()> frame_;
  std::function<void()> lost_;
  bool whole_ = true;
};

}  // namespace gfx
