#include "app/WholeFrameMemoryReturn.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cmath>

#include "platform/base/FreedMemory.h"
#include "platform/base/GlobalQueue.h"
#include "platform/gfx/CompilerCode.h"
#include "platform/gfx/GLSurface.h"

namespace {

void returnMemory() {
  base::returnFreedMemory();
  base::globalQueue(base::Priority::Background).async([] { gfx::releaseShaderCompilerCode(); });
}

// One surface's watch, living as long as the surface: a whole frame shown
// arms it; it fires once the surface has settled after it.
class SurfaceWatch final : public QObject {
 public:
  static constexpr const char* kName = "tolvane-whole-frame-watch";

  explicit SurfaceWatch(gfx::GLSurface* surface) : QObject(surface), surface_(surface) {
    setObjectName(kName);
    quiet_.setSingleShot(true);
    quiet_.setInterval(WholeFrameMemoryReturn::kSettledMilliseconds);
    connect(&quiet_, &QTimer::timeout, this, [this] { fire(); });
    connect(surface, &gfx::GLSurface::frameShown, this, [this] { shown(); });
  }
  // The surface was shown: its first frames are whole.
  void arm() {
    armed_ = true;
    frames_ = 0;
    quiet_.start();
  }

 private:
  void shown() {
    // A whole frame reads back every pixel of the surface.
    const long long read = surface_->pixelsReadBack();
    const qreal ratio = surface_->devicePixelRatioF();
    const long long area = std::lround(surface_->width() * ratio) * std::lround(surface_->height() * ratio);
    const bool whole = area > 0 && read - read_ >= area;
    read_ = read;
    if (whole) {
      arm();
      return;
    }
    if (armed_ && ++frames_ >= WholeFrameMemoryReturn::kSettledFrames) fire();
  }
  void fire() {
    if (!armed_) return;
    armed_ = false;
    quiet_.stop();
    returnMemory();
  }

  gfx::GLSurface* surface_;
  QTimer quiet_;
  bool armed_ = false;
  int frames_ = 0;
  long long read_ = 0;
};

// The surface's watch, made on first use; a surface shown again (its window
// closed and opened) keeps it.
SurfaceWatch& watchOf(gfx::GLSurface* surface) {
  auto* watch = static_cast<SurfaceWatch*>(surface->findChild<QObject*>(SurfaceWatch::kName, Qt::FindDirectChildrenOnly));
  return watch ? *watch : *new SurfaceWatch(surface);
}

}  // namespace

WholeFrameMemoryReturn::WholeFrameMemoryReturn(QObject* parent) : QObject(parent) {
  QCoreApplication::instance()->installEventFilter(this);
  // Surfaces shown already draw whole again later.
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* surface = qobject_cast<gfx::GLSurface*>(widget)) watchOf(surface);
}

bool WholeFrameMemoryReturn::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Show) return false;
  if (auto* surface = qobject_cast<gfx::GLSurface*>(watched)) watchOf(surface).arm();
  return false;
}
