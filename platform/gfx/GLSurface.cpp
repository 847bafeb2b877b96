// The GL prototypes first: Qt's headers include GL without them.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include "platform/gfx/GLSurface.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPaintEvent>
#include <QPainter>
#include <QSurfaceFormat>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/base/FrameThread.h"
#include "platform/base/ThreadNames.h"
#include "platform/gfx/GLFramePlayer.h"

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

// A finished frame on its way to the render thread: the record, and what of
// the screen to read back afterwards (device pixels) and repaint (view points).
struct GLSurface::Submitted {
  FrameRecord record;
  QRect deviceRect;
  QRect viewRect;
  qreal ratio = 1;
};

// What the render thread drew: the pixels read back, or a failure; the
// record's storage comes back for the next frame.
struct GLSurface::Drawn {
  bool ok = false;
  QSize size;
  QRect deviceRect;
  QRect viewRect;
  qreal ratio = 1;
  std::vector<std::uint32_t> pixels;
  FrameRecord storage;
};

namespace {

// Mesa's software GL compiles shaders with LLVM, which crashes when two
// threads compile at once: the surfaces' render threads take turns with GL.
std::mutex& glTurn() {
  static std::mutex turn;
  return turn;
}

}  // namespace

// The render thread's side: the GL context, made, used and freed on that thread.
struct GLSurface::Render {
  QOffscreenSurface* offscreen;
  std::unique_ptr<QOpenGLContext> context;
  std::unique_ptr<GLFramePlayer> player = std::make_unique<GLFramePlayer>();
  std::string version;
  // Last, so that it starts after and stops before everything above.
  base::FrameThread<Submitted, Drawn> thread;

  Render(QOffscreenSurface* surface, std::function<void()> changed)
      : offscreen(surface),
        thread({[this] { return setUp(); }, [this](Submitted& frame) { return draw(frame); },
                [this] { tearDown(); }, std::move(changed)}) {
    live().insert(this);
  }
  ~Render() { live().erase(this); }

  // Windows still open as the program ends keep their surfaces: their
  // threads must end before the GL driver's exit handlers free what a frame
  // may be using.
  static std::set<Render*>& live() {
    static auto* renders = new std::set<Render*>();
    return *renders;
  }
  static void stopAll() {
    stopped() = true;
    for (Render* render : live()) render->thread.stop();
  }
  static bool& stopped() {
    static bool ended = false;
    return ended;
  }

  bool makeContext() {
    auto made = std::make_unique<QOpenGLContext>();
    made->setFormat(QSurfaceFormat::defaultFormat());
    if (!made->create() || !made->makeCurrent(offscreen)) return false;
    context = std::move(made);
    return true;
  }
  bool setUp() {
    base::nameCurrentThread("tlm.gl-frames");
    std::lock_guard turn(glTurn());
    if (!makeContext()) return false;
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    version = text ? text : "";
    return true;
  }
  Drawn draw(Submitted& frame) {
    std::lock_guard turn(glTurn());
    Drawn drawn;
    drawn.size = QSize(frame.record.width, frame.record.height);
    drawn.deviceRect = frame.deviceRect & QRect(QPoint(0, 0), drawn.size);
    drawn.viewRect = frame.viewRect;
    drawn.ratio = frame.ratio;
    const bool current = context ? context->makeCurrent(offscreen) : makeContext();
    drawn.ok = current && player->play(frame.record);
    if (drawn.ok && !drawn.deviceRect.isEmpty()) {
      const QRect& r = drawn.deviceRect;
      drawn.pixels.resize(static_cast<std::size_t>(r.width()) * r.height());
      player->readBack(r.x(), r.y(), r.width(), r.height(), drawn.pixels.data());
    }
    // After a failure everything starts again on a new context.
    if (!drawn.ok) release();
    drawn.storage = std::move(frame.record);
    return drawn;
  }
  void tearDown() {
    std::lock_guard turn(glTurn());
    release();
  }
  void release() {
    if (context && context->makeCurrent(offscreen)) {
      player->release();
      context->doneCurrent();
    } else {
      // Its GL objects went with a context that cannot be made current: they
      // are not freed (the names could be another context's by now).
      player.release();
    }
    player = std::make_unique<GLFramePlayer>();
    context.reset();
  }
};

GLSurface::GLSurface(QWidget* parent) : QWidget(parent) {
  // Every paint covers its region with the picture.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

GLSurface::~GLSurface() {
  if (!render_) return;
  ++lost_;
  // What the scene made on its context is released into a record nobody plays:
  // the render thread frees the GL objects with the context.
  runContextLost();
  render_.reset();
  offscreen_.reset();
}

void GLSurface::stopRendering() { Render::stopAll(); }

bool GLSurface::startRender() {
  if (render_) return true;
  if (failed_ || Render::stopped()) return false;
  // The surface is made and freed on the main thread; the render thread only uses it.
  auto offscreen = std::make_unique<QOffscreenSurface>(screen());
  offscreen->setFormat(QSurfaceFormat::defaultFormat());
  offscreen->create();
  if (!offscreen->isValid()) {
    failed_ = true;
    return false;
  }
  auto render = std::make_unique<Render>(offscreen.get(), [this] { postCollect(); });
  if (!render->thread.ready()) {
    failed_ = true;
    return false;
  }

  offscreen_ = std::move(offscreen);
  render_ = std::move(render);
  static const bool stopsWithTheLoop = [] {
    if (auto* app = QCoreApplication::instance())
      QObject::connect(app, &QCoreApplication::aboutToQuit, [] { Render::stopAll(); });
    return true;
  }();
  (void)stopsWithTheLoop;
  return true;
}

QSize GLSurface::deviceSize() const {
  const qreal ratio = devicePixelRatioF();
  return {static_cast<int>(std::lround(width() * ratio)), static_cast<int>(std::lround(height() * ratio))};
}

QRect GLSurface::deviceRectOf(const QRect& viewRect, QSize device) const {
  const qreal ratio = devicePixelRatioF();
  const QRectF scaled(viewRect.x() * ratio, viewRect.y() * ratio, viewRect.width() * ratio,
                      viewRect.height() * ratio);
  return scaled.toAlignedRect() & QRect(QPoint(0, 0), device);
}

void GLSurface::renderNow() { request(true, rect()); }

void GLSurface::renderRegionNow(const QRect& viewRect) { request(false, viewRect); }

void GLSurface::request(bool whole, const QRect& viewRect) {
  if (failed_ || !isVisible() || !startRender()) return;
  wanted_ = true;
  wantWhole_ = wantWhole_ || whole;
  wantRegion_ |= viewRect;
  submitWanted();
}

void GLSurface::submitWanted() {
  if (!wanted_ || !render_ || !isVisible() || !render_->thread.canSubmit()) return;
  const QSize size = deviceSize();
  if (size.isEmpty()) return;
  // A new screen (first frame, new size, after a loss) has no contents to keep.
  const bool whole = wantWhole_ || size != submittedSize_;
  const QRect region = wantRegion_;
  wanted_ = wantWhole_ = false;
  wantRegion_ = QRect();

  frameSize_ = size;
  const auto started = std::chrono::steady_clock::now();
  recorder_.bindFramebuffer(nullptr);
  // A partial frame paints over what the framebuffer kept.
  if (whole) recorder_.clear(0, 0, 0, 1);
  const bool drewWhole = runFrame(whole);
  recorder_.clearClip();
  longestRecording_ = std::max<long long>(
      longestRecording_,
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count());

  Submitted frame;
  frame.record = recorder_.take(std::move(spare_));
  frame.record.width = size.width();
  frame.record.height = size.height();
  frame.deviceRect = drewWhole ? QRect(QPoint(0, 0), size) : deviceRectOf(region, size);
  frame.viewRect = drewWhole ? rect() : region;
  frame.ratio = devicePixelRatioF();
  render_->thread.submit(frame);
  submittedSize_ = size;
}

void GLSurface::postCollect() {
  // On the render thread: one wake-up of the main thread at a time.
  if (collectPosted_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        collectPosted_ = false;
        collect();
      },
      Qt::QueuedConnection);
}

void GLSurface::collect() {
  if (!render_) return;
  for (Drawn& drawn : render_->thread.takeResults()) show(drawn);
  submitWanted();
}

void GLSurface::show(Drawn& drawn) {
  spare_ = std::move(drawn.storage);
  if (!drawn.ok) {
    lose();
    return;
  }
  failures_ = 0;
  // For a program that exits without either: registered once a frame was
  // drawn, after the driver and the compiler it uses registered theirs, so
  // that this one runs first.
  static const bool stopsAtExit = std::atexit(Render::stopAll) == 0;
  (void)stopsAtExit;
  QRect repaint = drawn.viewRect;
  if (picture_.size() != drawn.size) {
    picture_ = QImage(drawn.size, QImage::Format_RGB32);
    picture_.fill(Qt::black);
    repaint = rect();
  }
  picture_.setDevicePixelRatio(drawn.ratio);
  const QRect& r = drawn.deviceRect;
  const std::size_t bytes = static_cast<std::size_t>(r.width()) * 4;
  for (int row = 0; row < r.height(); ++row)
    std::memcpy(picture_.scanLine(r.y() + row) + static_cast<std::size_t>(r.x()) * 4,
                drawn.pixels.data() + static_cast<std::size_t>(row) * r.width(), bytes);
  pixelsRead_ += static_cast<long long>(r.width()) * r.height();
  ++frames_;
  update(repaint);
}

void GLSurface::lose() {
  ++lost_;
  submittedSize_ = QSize();
  // A context that cannot be made again is given up, as one that never came.
  if (++failures_ >= 3) {
    failed_ = true;
    qWarning("GLSurface: GL cannot draw the scene");
    return;
  }
  // The scene makes its context and layers again on the next frame.
  runContextLost();
}

void GLSurface::finish() {
  while (render_) {
    // What is drawn goes into the picture, and a frame asked for meanwhile is handed over.
    collect();
    if (!render_->thread.busy()) return;
    render_->thread.waitIdle();
  }
}

void GLSurface::paintEvent(QPaintEvent* event) {
  // Qt's first paint, or one at a new size, has no picture yet: one is asked for.
  if (picture_.size() != deviceSize()) request(true, rect());
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  if (picture_.size() != deviceSize()) {
    // Until the frame comes, what is kept of the old size shows.
    painter.fillRect(event->rect(), Qt::black);
    if (!picture_.isNull()) painter.drawImage(QPointF(0, 0), picture_);
    return;
  }
  for (const QRect& r : event->region()) painter.drawImage(r, picture_, deviceRectOf(r, picture_.size()));
  painter.end();
  emit frameShown();
}

std::string GLSurface::glVersion() { return startRender() ? render_->version : std::string(); }

NVGcontext* GLSurface::createContext(int flags) { return recorder_.createContext(flags); }

void GLSurface::deleteContext(NVGcontext* context) { recorder_.deleteContext(context); }

Framebuffer* GLSurface::createFramebuffer(NVGcontext*, int width, int height, int imageFlags) {
  return recorder_.createFramebuffer(width, height, imageFlags);
}

void GLSurface::bindFramebuffer(Framebuffer* framebuffer) { recorder_.bindFramebuffer(framebuffer); }

void GLSurface::deleteFramebuffer(Framebuffer* framebuffer) { recorder_.deleteFramebuffer(framebuffer); }

void GLSurface::clearWithColor(float r, float g, float b, float a) { recorder_.clear(r, g, b, a); }

bool GLSurface::copyToScreen(Framebuffer* framebuffer) {
  if (!framebuffer || framebuffer->width != frameSize_.width() || framebuffer->height != frameSize_.height())
    return false;
  recorder_.copyToScreen(framebuffer);
  return true;
}

void GLSurface::setClip(const QRect& deviceRect) {
  recorder_.setClip(deviceRect.x(), deviceRect.y(), deviceRect.width(), deviceRect.height());
}

void GLSurface::clearClip() { recorder_.clearClip(); }

}  // namespace gfx

// The test programs' main calls it, where GL is linked in, before it returns.
extern "C" void tolvane_stop_rendering() { gfx::GLSurface::stopRendering(); }
