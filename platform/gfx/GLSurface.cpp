// The GL prototypes first: Qt's headers include GL without them.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/gfx/GLSurface.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPaintEvent>
#include <QPainter>
#include <QSurfaceFormat>
#include <cmath>
#include <cstring>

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

GLSurface::GLSurface(QWidget* parent) : QWidget(parent) {
  // Every paint covers its region with the picture.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

GLSurface::~GLSurface() {
  if (!context_ || !makeCurrent()) return;
  ++lost_;
  runContextLost();
  releaseScreen();
  context_->doneCurrent();
}

bool GLSurface::makeCurrent() {
  if (!context_) {
    if (failed_) return false;
    auto offscreen = std::make_unique<QOffscreenSurface>(screen());
    offscreen->setFormat(QSurfaceFormat::defaultFormat());
    offscreen->create();
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!offscreen->isValid() || !context->create()) {
      failed_ = true;
      return false;
    }
    offscreen_ = std::move(offscreen);
    context_ = std::move(context);
  }
  return context_->makeCurrent(offscreen_.get());
}

QSize GLSurface::deviceSize() const {
  const qreal ratio = devicePixelRatioF();
  return {static_cast<int>(std::lround(width() * ratio)), static_cast<int>(std::lround(height() * ratio))};
}

QRect GLSurface::deviceRectOf(const QRect& viewRect) const {
  const qreal ratio = devicePixelRatioF();
  const QRectF scaled(viewRect.x() * ratio, viewRect.y() * ratio, viewRect.width() * ratio,
                      viewRect.height() * ratio);
  return scaled.toAlignedRect() & QRect(QPoint(0, 0), screenSize_);
}

bool GLSurface::prepareScreen() {
  const QSize size = deviceSize();
  if (size.isEmpty()) return false;
  if (screenFbo_ && screenSize_ == size) return true;
  releaseScreen();
  glGenRenderbuffers(1, &screenColour_);
  glBindRenderbuffer(GL_RENDERBUFFER, screenColour_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.width(), size.height());
  glGenRenderbuffers(1, &screenStencil_);
  glBindRenderbuffer(GL_RENDERBUFFER, screenStencil_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, size.width(), size.height());
  glGenFramebuffers(1, &screenFbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, screenFbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, screenColour_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, screenStencil_);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    releaseScreen();
    return false;
  }
  screenSize_ = size;
  screenDrawn_ = false;
  picture_ = QImage(size, QImage::Format_RGB32);
  picture_.fill(Qt::black);
  picture_.setDevicePixelRatio(devicePixelRatioF());
  return true;
}

void GLSurface::releaseScreen() {
  if (screenFbo_) glDeleteFramebuffers(1, &screenFbo_);
  if (screenColour_) glDeleteRenderbuffers(1, &screenColour_);
  if (screenStencil_) glDeleteRenderbuffers(1, &screenStencil_);
  screenFbo_ = screenColour_ = screenStencil_ = 0;
  screenSize_ = QSize();
  screenDrawn_ = false;
}

void GLSurface::renderNow() {
  if (!isVisible() || !makeCurrent() || !prepareScreen()) return;
  update(drawFrame(true, rect()));
}

void GLSurface::renderRegionNow(const QRect& viewRect) {
  if (!isVisible() || !makeCurrent() || !prepareScreen()) return;
  update(drawFrame(!screenDrawn_, viewRect));
}

QRect GLSurface::drawFrame(bool whole, const QRect& viewRect) {
  bindFramebuffer(nullptr);
  // A partial frame paints over what the framebuffer kept.
  if (whole) clearWithColor(0, 0, 0, 1);
  ++frames_;
  const bool drewWhole = runFrame(whole);
  clearClip();
  screenDrawn_ = true;
  readBack(drewWhole ? QRect(QPoint(0, 0), screenSize_) : deviceRectOf(viewRect));
  return drewWhole ? rect() : viewRect;
}

void GLSurface::readBack(const QRect& deviceRect) {
  const QRect r = deviceRect & QRect(QPoint(0, 0), screenSize_);
  if (r.isEmpty()) return;
  rows_.resize(static_cast<std::size_t>(r.width()) * r.height());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, screenFbo_);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // BGRA bytes are the picture's 32-bit pixels; GL counts rows from the bottom.
  glReadPixels(r.x(), screenSize_.height() - r.y() - r.height(), r.width(), r.height(), GL_BGRA, GL_UNSIGNED_BYTE,
               rows_.data());
  const std::size_t bytes = static_cast<std::size_t>(r.width()) * 4;
  for (int row = 0; row < r.height(); ++row) {
    std::memcpy(picture_.scanLine(r.y() + row) + static_cast<std::size_t>(r.x()) * 4,
                rows_.data() + static_cast<std::size_t>(r.height() - 1 - row) * r.width(), bytes);
  }
  pixelsRead_ += static_cast<long long>(r.width()) * r.height();
}

void GLSurface::paintEvent(QPaintEvent* event) {
  // Qt's first paint, or one at a new size, has no picture yet: draw one.
  if (picture_.isNull() || screenSize_ != deviceSize() || !screenDrawn_) {
    if (makeCurrent() && prepareScreen()) drawFrame(true, rect());
  }
  QPainter painter(this);
  if (picture_.isNull() || screenSize_ != deviceSize()) {
    painter.fillRect(event->rect(), Qt::black);
    return;
  }
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  for (const QRect& r : event->region()) painter.drawImage(r, picture_, deviceRectOf(r));
  painter.end();
  emit frameShown();
}

std::string GLSurface::glVersion() {
  if (!makeCurrent()) return {};
  const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return text ? text : "";
}

void GLSurface::finish() {
  if (context_ && makeCurrent()) glFinish();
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
  glBindFramebuffer(GL_FRAMEBUFFER, screenFbo_);
  boundHeight_ = screenSize_.height();
  glViewport(0, 0, screenSize_.width(), screenSize_.height());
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
  const int w = screenSize_.width(), h = screenSize_.height();
  if (framebuffer->width != w || framebuffer->height != h) return false;
  // Both have their origin at the bottom left: a plain copy keeps the picture upright.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<NVGLUframebuffer*>(framebuffer->handle)->fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, screenFbo_);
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
