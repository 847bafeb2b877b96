#pragma once
// A GL scene host in a window of its own under an X server, for the tests
// that look at what Mesa's software GL drew.

#include <QImage>
#include <QVBoxLayout>
#include <QWindow>
#include <chrono>
#include <stdexcept>

#include "platform/gfx/GLSurface.h"
#include "platform/gfx/RepaintTransport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/vector/TLNVGView.h"

namespace uitest {

inline QApplication& displayApplication() {
  static bool prepared = [] {
    gfx::setDefaultSurfaceFormat();
    // Repaints reach the X server as they do in the application.
    gfx::sendRepaintsThroughTheDisplaySocket();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
  }();
  (void)prepared;
  return application();
}

// A GL host in a window of its own, drawn once it is shown.
struct GLScene {
  QWidget window;
  TLNVGView* view;
  gfx::GLSurface* surface;

  explicit GLScene(QSize size) {
    view = new TLNVGView(QRectF(0, 0, size.width(), size.height()), QSizeF(size), nullptr, &window);
    surface = dynamic_cast<gfx::GLSurface*>(&view->surface());
    if (!surface) throw std::runtime_error("no GL surface on this platform");
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window.resize(size);
    window.show();
    // The first frame compiles the software rasteriser's shaders on the render
    // thread: seconds on a loaded machine.
    testsupport::spinUntil(
        [&] { return window.windowHandle() && window.windowHandle()->isExposed() && surface->framesDrawn() > 0; },
        std::chrono::seconds(60));
    settle();
  }
  // Waits until Qt has stopped painting on its own (show, expose).
  void quiet() {
    int frames = -1;
    for (int i = 0; i < 50 && frames != surface->framesDrawn(); ++i) {
      frames = surface->framesDrawn();
      settle();
    }
  }
  // Runs the main queue and Qt's loop until the frames asked for are in the
  // picture and Qt has painted them.
  void settle() {
    drain();
    testsupport::spinUntil([] { return false; }, std::chrono::milliseconds(50));
    surface->finish();
    drain();
    QCoreApplication::processEvents();
  }
  QImage picture() {
    settle();
    return surface->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
  }
};

}  // namespace uitest
