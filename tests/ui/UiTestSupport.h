#pragma once
// Helpers of the vector-scene tests: the application object (offscreen unless
// a display is given), a host double that counts redraw requests, widgets that
// draw one marked rectangle, and reading the recording renderer's calls.

#include <QApplication>
#include <QWindow>
#include <memory>

#include "platform/base/MainQueue.h"
#include "platform/gfx/RecordingSurface.h"
#include "ui/vector/TLNVGHost.h"
#include "tests/support/QtSpin.h"
#include "ui/vector/TLNVGView.h"
#include "ui/vector/TLNVGWidget.h"

namespace uitest {

inline QApplication& application() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tolvane-ui-test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Runs what the main queue holds until nothing is left (renders included).
inline void drain() {
  for (int i = 0; i < 20 && base::MainQueue::shared().runPending() > 0; ++i) {
  }
}

class CountingHost : public TLNVGHost {
 public:
  void tl_setNeedsRender() override { ++renders; }
  void tl_invalidateStatic() override { ++statics; }
  void tl_renderNow() override {}
  int tl_fontIdFor(const gfx::Font* font) override { return font ? fontId : -1; }
  float tl_fontSizeFor(const gfx::Font* font) override { return font ? float(font->pointSize) : 0; }
  double uiScale() const override { return 1; }
  double tl_backing_scale() const override { return 2; }
  bool tl_has_window() const override { return false; }
  QPointF tl_viewPointFromScene(QPointF p) const override { return p; }
  QWidget* tl_native_view() override { return nullptr; }
  int renders = 0, statics = 0, fontId = 0;
};

// Fills its bounds with a colour whose red channel names it.
class MarkWidget : public TLNVGWidget {
 public:
  MarkWidget(QRectF frame, float mark, bool dynamic = false, float dynamicMark = -1)
      : TLNVGWidget(frame), mark_(mark), dynamicMark_(dynamicMark) {
    setTl_dynamic(dynamic);
  }
  void drawInContext(NVGcontext* vg) override { fill(vg, mark_); }
  void drawDynamicContentInContext(NVGcontext* vg) override {
    if (dynamicMark_ >= 0) fill(vg, dynamicMark_);
  }
  void tl_prepareInContext_pixelRatio(NVGcontext*, double) override { ++prepared; }
  int prepared = 0;

 private:
  void fill(NVGcontext* vg, float mark) {
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, float(frame().width()), float(frame().height()));
    nvgFillColor(vg, nvgRGBAf(mark, 0, 0, 1));
    nvgFill(vg);
  }
  float mark_, dynamicMark_;
};

// The fills of one mark among calls.
inline std::vector<gfx::RecordedCall> marked(const std::vector<gfx::RecordedCall>& calls, float mark) {
  std::vector<gfx::RecordedCall> out;
  for (const auto& c : calls)
    if (c.kind == gfx::RecordedCall::Kind::Fill && c.paint.image == 0 && std::abs(c.paint.innerColor.r - mark) < 1e-4f)
      out.push_back(c);
  return out;
}

// A shown host on the recording renderer, its first frames drawn.
struct Scene {
  gfx::RecordingSurface* surface;
  std::unique_ptr<TLNVGView> view;
  std::shared_ptr<MarkWidget> background = std::make_shared<MarkWidget>(QRectF(0, 0, 200, 100), 0.1f);
  std::shared_ptr<MarkWidget> meter = std::make_shared<MarkWidget>(QRectF(10, 10, 20, 5), 0.2f, true);
  double now = 1000;

  Scene() {
    uitest::application();
    auto recording = std::make_unique<gfx::RecordingSurface>();
    surface = recording.get();
    view = std::make_unique<TLNVGView>(QRectF(0, 0, 200, 100), QSizeF(200, 100), std::move(recording));
    view->setClock([this] { return now; });
    view->root()->addChild(background);
    view->root()->addChild(meter);
    view->show();
    testsupport::spinUntil([&] { return view->windowHandle() && view->windowHandle()->isExposed(); });
    uitest::drain();
    surface->clear();
  }
  int frames() const { return view->framesRendered(); }
  int staticImage() const {
    for (const auto& c : surface->calls())
      if (c.kind == gfx::RecordedCall::Kind::Fill && c.paint.image != 0) return c.paint.image;
    return -1;
  }
};

}  // namespace uitest
