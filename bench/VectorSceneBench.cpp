// Frames of the vector scene on the GL back end (Mesa's llvmpipe under Xvfb is
// the floor): a full frame that rebuilds the static layer, against a frame
// that draws only the dynamic widgets over the cached layer; and the frame
// rate while an animation runs. Run under xvfb-run; LP_NUM_THREADS sets
// llvmpipe's rasteriser threads.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <cstdlib>
#include <memory>

#include "platform/base/MainQueue.h"
#include "platform/gfx/GLSurface.h"
#include "ui/vector/TLNVGDrawing.h"
#include "ui/vector/TLNVGMeter.h"
#include "ui/vector/TLNVGSimpleButton.h"
#include "ui/vector/TLNVGSlider.h"
#include "ui/vector/TLNVGTopBackground.h"
#include "ui/vector/TLNVGView.h"

namespace {

// A static panel: a gradient rounded rectangle.
class Panel : public TLNVGWidget {
 public:
  using TLNVGWidget::TLNVGWidget;
  // Draws from 0, 0 with only the size of its frame, so it relies on the caller having moved the
  // origin to the widget's corner.
  void drawInContext(NVGcontext* vg) override {
    const float w = float(frame().width()), h = float(frame().height());
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 0, 0, w, h, 6);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 0, 0, h, nvgRGBAf(1, 1, 1, 0.3f), nvgRGBAf(0, 0, 0, 0.3f)));
    nvgFill(vg);
  }
};

struct Scene {
  QWidget window;
  TLNVGView* view = nullptr;
  gfx::GLSurface* surface = nullptr;
  std::vector<std::shared_ptr<TLNVGMeter>> meters;

  Scene() {
    view = new TLNVGView(QRectF(0, 0, 1080, 580), QSizeF(1080, 580), nullptr, &window);
    surface = dynamic_cast<gfx::GLSurface*>(&view->surface());
    auto root = view->root();
    root->addChild(std::make_shared<TLNVGTopBackground>(QRectF(0, 0, 1080, 580)));
    // Ten rows of twenty: panel 25 is in column 5 of row 1, at x = 10 + 5 * 53 = 275 and y = 10 +
    // 1 * 40 = 50. The last row ends at 370 + 34 = 404, above the buttons, which start at 420.
    for (int i = 0; i < 200; ++i)
      root->addChild(std::make_shared<Panel>(QRectF(10 + (i % 20) * 53, 10 + (i / 20) * 40, 48, 34)));
    for (int i = 0; i < 50; ++i) {
      auto button = std::make_shared<TLNVGSimpleButton>(QRectF(10 + (i % 10) * 106, 420 + (i / 10) * 30, 100, 26));
      button->setTitle("Grand Piano");
      button->setFont(gfx::Font{"AvenirNext-Medium", 15});
      root->addChild(button);
    }
    for (int i = 0; i < 4; ++i) {
      auto meter = std::make_shared<TLNVGMeter>(QRectF(760, 20 + i * 20, 300, 10));
      meter->qms_set_monitor_busNumber(2, 0);
      root->addChild(meter);
      meters.push_back(meter);
    }
    root->addChild(std::make_shared<TLNVGSlider>(QRectF(760, 120, 300, 20)));
    window.resize(1080, 580);
    view->resize(1080, 580);
    window.show();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000 && (!surface || surface->framesDrawn() < 1 || !window.windowHandle()->isExposed())) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      base::MainQueue::shared().runPending();
    }
  }
  // Gives the meters a level for two channels, the second 3 dB lower: -20 becomes -20 and -23. The
  // main queue is run before returning, so that anything the meters post there is done before the
  // next frame.
  void feed(double db) {
    QMSAudioMeterStatus status;
    status.qms_channels = 2;
    status.qms_post_average_power_input = {{db}, {db - 3}};
    for (auto& meter : meters) meter->qms_metering_status(nullptr, status);
    base::MainQueue::shared().runPending();
  }
};

// Built on the first call and never destroyed, so the benchmarks share one window and no widget is
// torn down during static destruction. The application has to exist before Scene makes its first
// QWidget.
Scene* scene() {
  static Scene* made = [] {
    gfx::setDefaultSurfaceFormat();
    static int argc = 1;
    static char name[] = "vector-scene-bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    return new Scene;
  }();
  return made;
}

bool usable(benchmark::State& state) {
  if (!getenv("DISPLAY")) {
    state.SkipWithError("needs an X display (xvfb-run)");
    return false;
  }
  if (!scene()->surface || !scene()->view->vg()) {
    state.SkipWithError("no GL context");
    return false;
  }
  const char* threads = getenv("LP_NUM_THREADS");
  state.SetLabel(std::string("LP_NUM_THREADS=") + (threads ? threads : "default"));
  return true;
}

void BM_FullFrame(benchmark::State& state) {
  if (!usable(state)) return;
  Scene& s = *scene();
  // The scene is shared between benchmarks, so the start value is taken off to give this run's
  // frames alone.
  const int framesBefore = s.surface->framesDrawn();
  for (auto _ : state) {
    // Without this, later frames would reuse the cached static layer and measure the same as a
    // dynamic frame.
    s.view->tl_invalidateStatic();
    s.view->tl_renderNow();
    s.surface->finish();
  }
  state.counters["drawn"] = s.surface->framesDrawn() - framesBefore;
  base::MainQueue::shared().runPending();
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DynamicFrame(benchmark::State& state) {
  if (!usable(state)) return;
  Scene& s = *scene();
  double db = -20;
  for (auto _ : state) {
    s.feed(db);
    // Sweeps from -20 in steps of 0.5 up to -2.5, then starts over: -3 is not above -3, so one
    // more step is taken. The level differs on each frame, so the meters have something new to
    // show.
    db = db > -3 ? -20 : db + 0.5;
    s.view->tl_renderNow();
    s.surface->finish();
  }
  base::MainQueue::shared().runPending();
}
BENCHMARK(BM_DynamicFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Frames drawn in one second of a running 60 Hz animation (dynamic only, and
// with the static layer rebuilt on every tick).
void animate(benchmark::State& state, bool withStatic) {
  if (!usable(state)) return;
  Scene& s = *scene();
  for (auto _ : state) {
    const int before = s.view->framesRendered();
    s.view->tl_animateFor_staticContent(1.0, withStatic);
    QElapsedTimer timer;
    timer.start();
    // The animation needs the event loop, so it is turned by hand for the second. The frames
    // counted in that second are the rate: frames that each took 40 ms would give about 25.
    while (timer.elapsed() < 1000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      base::MainQueue::shared().runPending();
    }
    state.counters["fps"] = s.view->framesRendered() - before;
  }
}
void BM_AnimationFramesPerSecond(benchmark::State& state) { animate(state, false); }
void BM_AnimationWithStaticFramesPerSecond(benchmark::State& state) { animate(state, true); }
// One pass, because it lasts a fixed second: the reported time says nothing about speed, the fps
// counter does.
BENCHMARK(BM_AnimationFramesPerSecond)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_AnimationWithStaticFramesPerSecond)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
