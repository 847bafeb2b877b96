#pragma once
// The GL back end of the scene: NanoVG's GL3 back end drawing into a
// framebuffer of an off-screen GL 3.3 core context (8-bit stencil, no
// multisampling), shown by a plain raster widget. After a frame only the
// region it changed is read back into the widget's picture and repainted, so
// the window's backing store pushes only that region to the screen and the
// window is never composed through GL. Qt's own paints (expose, a window
// moved over it) show the picture kept; only a new size draws. The context
// lives as long as the surface, in whatever window the widget is. Main thread only.

#include <QImage>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/GpuSurface.h"

class QOpenGLContext;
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

  // Probes for tests and benchmarks: frames drawn and contexts lost since
  // creation; the driver's version text ("4.5 (Core Profile) Mesa 22.3.6");
  // waiting until the GPU has finished what it was given; the picture shown
  // (device pixels); device pixels read back from the GL framebuffer so far.
  int framesDrawn() const { return frames_; }
  int contextsLost() const { return lost_; }
  std::string glVersion();
  void finish();
  QImage grabFramebuffer() const { return picture_; }
  long long pixelsReadBack() const { return pixelsRead_; }

 signals:
  // A paint has put pixels of the picture into the window; Qt pushes them to
  // the screen as the paint returns.
  void frameShown();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool makeCurrent();
  QSize deviceSize() const;
  QRect deviceRectOf(const QRect& viewRect) const;
  // Makes the screen framebuffer of the widget's device size; false when GL cannot.
  bool prepareScreen();
  void releaseScreen();
  // Draws a frame into the screen framebuffer and reads back what it changed;
  // returns that region in view points.
  QRect drawFrame(bool whole, const QRect& viewRect);
  void readBack(const QRect& deviceRect);

  std::unique_ptr<QOffscreenSurface> offscreen_;
  std::unique_ptr<QOpenGLContext> context_;
  bool failed_ = false;
  unsigned screenFbo_ = 0, screenColour_ = 0, screenStencil_ = 0;
  QSize screenSize_;
  // The screen framebuffer holds a whole frame (it is new until one is drawn).
  bool screenDrawn_ = false;
  QImage picture_;
  std::vector<std::uint32_t> rows_;
  int boundHeight_ = 0;
  int frames_ = 0;
  int lost_ = 0;
  long long pixelsRead_ = 0;
};

}  // namespace gfx
