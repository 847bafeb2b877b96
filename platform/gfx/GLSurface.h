#pragma once
// The GL back end of the scene: a QOpenGLWidget (GL 3.3 core, 8-bit stencil, no
// multisampling) drawing with NanoVG's GL3 back end. Qt rebinds the widget's
// own framebuffer at every paint and changes it on resize, so the screen is
// re-read from the widget each time it is bound. Main thread only.

#include <QOpenGLWidget>
#include <optional>
#include <string>
#include <utility>

#include "platform/gfx/GpuSurface.h"

namespace gfx {

// The format every GL surface asks for; set it as the default before the
// application object exists.
void setDefaultSurfaceFormat();

class GLSurface final : public QOpenGLWidget, public GpuSurface {
  Q_OBJECT
 public:
  explicit GLSurface(QWidget* parent = nullptr);
  ~GLSurface() override;

  QWidget* widget() override { return this; }
  void renderNow() override;
  // Draws only the changed region over the kept contents of the widget's
  // framebuffer, and asks Qt to repaint only that region.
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
  // waiting until the GPU has finished what it was given.
  int framesDrawn() const { return frames_; }
  int contextsLost() const { return lost_; }
  std::string glVersion();
  void finish();

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  void contextAboutToGo();
  void drawFrame(bool whole);
  int frames_ = 0;
  // The framebuffer and size the last frame went into: another one holds
  // nothing of it, so the next frame draws whole.
  std::optional<std::pair<unsigned, QSize>> lastDrawn_;
  int boundHeight_ = 0;
  // The framebuffer and size a frame drawn on request went into, until Qt has composed it.
  std::optional<std::pair<unsigned, QSize>> drawnFor_;
  int lost_ = 0;
};

}  // namespace gfx
