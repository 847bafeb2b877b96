#pragma once
// The GL back end of the scene. The main thread never touches GL: a frame is
// drawn there into a FrameRecorder's NanoVG context (the scene walk, NanoVG's
// own path and text work) and handed, finished, to the surface's render
// thread, which owns an off-screen GL 3.3 core context (8-bit stencil, no
// multisampling) and plays the frame there through NanoVG's GL3 back end
// into a framebuffer that keeps its contents. It reads back only the region
// the frame changed; the main thread copies it into the picture of a plain
// raster widget and repaints only that region, so the window's backing
// store pushes only that region to the screen and the window is never
// composed through GL. While the render thread is busy, one finished frame
// waits; later changes gather into the frame after it. Qt's own paints
// (expose, a window moved over it) show the picture kept. The GL context
// lives as long as the surface, in whatever window the widget is; every GL
// object is made, used and freed on the render thread. Main thread only.

#include <QImage>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>

#include "platform/gfx/FrameRecorder.h"
#include "platform/gfx/GpuSurface.h"

class QOffscreenSurface;

namespace gfx {

// The format every GL surface asks for; set it as the default before the
// application object exists.
void setDefaultSurfaceFormat();

class GLSurface final : public QWidget, public GpuSurface {
  Q_OBJECT
 public:
  explicit GLSurface(QWidget* parent = nullptr);
  ~GLSurface() override;

  QWidget* widget() override { return this; }
  void renderNow() override;
  // Draws only the changed region over the kept contents of the framebuffer,
  // and reads back and repaints only that region.
  void renderRegionNow(const QRect& viewRect) override;
  const char* contextFunctionName() const override { return "nvgCreateGL3"; }
  NVGcontext* createContext(int flags) override;
  void deleteContext(NVGcontext* context) override;
  Framebuffer* createFramebuffer(NVGcontext* context, int width, int height, int imageFlags) override;
  void bindFramebuffer(Framebuffer* framebuffer) override;
  void deleteFramebuffer(Framebuffer* framebuffer) override;
  void clearWithColor(float r, float g, float b, float a) override;
  bool copyToScreen(Framebuffer* framebuffer) override;
  void setClip(const QRect& deviceRect) override;
  void clearClip() override;

  // Waits until every frame handed to the render thread, and every one asked
  // for meanwhile, is in the picture.
  void finish();
  // Ends every surface's render thread once its frame in flight is drawn; no
  // surface draws after. For the end of the program: the GL driver's exit
  // handlers must not run while a frame draws. Runs as the application's loop
  // ends; tests call it before they return from main.
  static void stopRendering();
  // Probes for tests and benchmarks: frames drawn into the picture and
  // contexts lost since creation; the driver's version text ("4.5 (Core
  // Profile) Mesa 22.3.6"); the picture once every frame asked for is in it
  // (device pixels); device pixels read back from the GL framebuffer so far.
  int framesDrawn() const { return frames_; }
  int contextsLost() const { return lost_; }
  std::string glVersion();
  QImage grabFramebuffer() {
    finish();
    return picture_;
  }
  long long pixelsReadBack() const { return pixelsRead_; }
  // The longest time the main thread spent recording one frame since the
  // last reset, in nanoseconds: what a key press may wait behind.
  long long longestRecordingNs() const { return longestRecording_; }
  void resetLongestRecording() { longestRecording_ = 0; }

 signals:
  // A paint has put pixels of the picture into the window; Qt pushes them to
  // the screen as the paint returns.
  void frameShown();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Render;
  struct Submitted;
  struct Drawn;
  bool startRender();
  QSize deviceSize() const;
  QRect deviceRectOf(const QRect& viewRect, QSize device) const;
  // Asks for a frame (whole, or changing `viewRect` of the screen) and hands
  // it over as soon as the render thread can take one.
  void request(bool whole, const QRect& viewRect);
  void submitWanted();
  // On the main thread when the render thread took a frame or drew one.
  void postCollect();
  void collect();
  void show(Drawn& drawn);
  void lose();

  std::unique_ptr<QOffscreenSurface> offscreen_;
  std::unique_ptr<Render> render_;
  FrameRecorder recorder_;
  FrameRecord spare_;
  std::atomic<bool> collectPosted_{false};
  bool failed_ = false;
  int failures_ = 0;
  // What the next frame must draw.
  bool wanted_ = false, wantWhole_ = false;
  QRect wantRegion_;
  // The device size of the frame being recorded, and of the last handed over
  // (empty before the first and after a loss): a frame at another size draws whole.
  QSize frameSize_, submittedSize_;
  QImage picture_;
  int frames_ = 0;
  int lost_ = 0;
  long long pixelsRead_ = 0;
  long long longestRecording_ = 0;
};

}  // namespace gfx
