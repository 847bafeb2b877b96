// The GL prototypes first: Qt's headers include GL without them.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/gfx/GLSurface.h"

#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <cmath>

#include "platform/gfx/NanoVG.h"

#define NANOVG_GL3 1
#include "nanovg_gl.h"
extern "C" {
#include "nanovg_gl_utils.h"
void tlnvgKeepScissor(int keep);
}

namespace gfx {

void setDefaultSurfaceFormat() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  format.setStencilBufferSize(8);
  format.setSamples(0);
  QSurfaceFormat::setDefaultFormat(format);
}

GLSurface::GLSurface(QWidget* parent) : QOpenGLWidget(parent) {
  // Frames are drawn on request, straight into the widget's framebuffer; Qt
  // only composes it, so its contents must survive between paints.
  setUpdateBehavior(QOpenGLWidget::PartialUpdate);
}

GLSurface::~GLSurface() {
  if (context()) {
    // The base destructor ends the context, which would call back into this
    // half-destroyed object.
    disconnect(context(), nullptr, this, nullptr);
    makeCurrent();
    runContextLost();
    doneCurrent();
  }
}

void GLSurface::initializeGL() {
  // A new context (first show, or after re-parenting): the old one announces its end.
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &GLSurface::contextAboutToGo, Qt::DirectConnection);
}

void GLSurface::contextAboutToGo() {
  ++lost_;
  makeCurrent();
  runContextLost();
  doneCurrent();
}

void GLSurface::renderNow() {
  // Before the first paint there is no context; Qt's first paint draws then.
  if (!isVisible() || !context()) return;
  makeCurrent();
  drawFrame(true);
  doneCurrent();
  drawnFor_ = {defaultFramebufferObject(), size()};
  // Qt composes the new contents into the window; that paint draws nothing again.
  update();
}

void GLSurface::renderRegionNow(const QRect& viewRect) {
  if (!isVisible() || !context()) return;
  makeCurrent();
  const std::pair<unsigned, QSize> now{defaultFramebufferObject(), size()};
  const bool whole = !lastDrawn_ || *lastDrawn_ != now;
  drawFrame(whole);
  doneCurrent();
  drawnFor_ = now;
  if (whole) {
    update();
  } else {
    update(viewRect);
  }
}

void GLSurface::drawFrame(bool whole) {
  bindFramebuffer(nullptr);
  // A partial frame paints over what the framebuffer kept.
  if (whole) clearWithColor(0, 0, 0, 1);
  ++frames_;
  runFrame(whole);
  clearClip();
  lastDrawn_ = {defaultFramebufferObject(), size()};
}

void GLSurface::paintGL() {
  // A paint of Qt's own (first show, expose, resize: a new framebuffer) draws a
  // frame; the paint that follows a frame drawn on request only composes it.
  const std::pair<unsigned, QSize> now{defaultFramebufferObject(), size()};
  if (drawnFor_ && *drawnFor_ == now) {
    drawnFor_.reset();
    return;
  }
  drawnFor_.reset();
  drawFrame(true);
}

std::string GLSurface::glVersion() {
  if (!context()) return {};
  makeCurrent();
  const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  std::string version = text ? text : "";
  doneCurrent();
  return version;
}

void GLSurface::finish() {
  if (!context()) return;
  makeCurrent();
  glFinish();
  doneCurrent();
}

NVGcontext* GLSurface::createContext(int flags) { return nvgCreateGL3(flags); }

void GLSurface::deleteContext(NVGcontext* context) { nvgDeleteGL3(context); }

Framebuffer* GLSurface::createFramebuffer(NVGcontext* context, int width, int height, int imageFlags) {
  NVGLUframebuffer* made = nvgluCreateFramebuffer(context, width, height, imageFlags);
  if (!made) return nullptr;
  auto* framebuffer = new Framebuffer{made->image, width, height, made};
  // Creation leaves the framebuffer that was bound before; keep the screen bound.
  bindFramebuffer(nullptr);
  return framebuffer;
}

void GLSurface::bindFramebuffer(Framebuffer* framebuffer) {
  if (framebuffer) {
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<NVGLUframebuffer*>(framebuffer->handle)->fbo);
    glViewport(0, 0, framebuffer->width, framebuffer->height);
    boundHeight_ = framebuffer->height;
    return;
  }
  // The widget's framebuffer changes on resize: never the one remembered earlier.
  glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
  const qreal ratio = devicePixelRatioF();
  boundHeight_ = static_cast<int>(std::lround(height() * ratio));
  glViewport(0, 0, static_cast<GLsizei>(std::lround(width() * ratio)), boundHeight_);
}

void GLSurface::setClip(const QRect& deviceRect) {
  glEnable(GL_SCISSOR_TEST);
  // GL counts rows from the bottom.
  glScissor(deviceRect.x(), boundHeight_ - deviceRect.y() - deviceRect.height(), deviceRect.width(),
            deviceRect.height());
  tlnvgKeepScissor(1);
}

void GLSurface::clearClip() {
  glDisable(GL_SCISSOR_TEST);
  tlnvgKeepScissor(0);
}

bool GLSurface::copyToScreen(Framebuffer* framebuffer) {
  if (!framebuffer) return false;
  const qreal ratio = devicePixelRatioF();
  const int w = static_cast<int>(std::lround(width() * ratio)), h = static_cast<int>(std::lround(height() * ratio));
  if (framebuffer->width != w || framebuffer->height != h) return false;
  // Both have their origin at the bottom left: a plain copy keeps the picture upright.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<NVGLUframebuffer*>(framebuffer->handle)->fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebufferObject());
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  bindFramebuffer(nullptr);
  return true;
}

void GLSurface::clearWithColor(float r, float g, float b, float a) {
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void GLSurface::deleteFramebuffer(Framebuffer* framebuffer) {
  if (!framebuffer) return;
  nvgluDeleteFramebuffer(static_cast<NVGLUframebuffer*>(framebuffer->handle));
  delete framebuffer;
}

}  // namespace gfx
