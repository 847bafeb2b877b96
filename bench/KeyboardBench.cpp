// Frames of the document window's keyboard strip on the GL back end (Mesa's
// llvmpipe under Xvfb is the floor) while a ten-note chord fades in: each frame
// of the 0.3 s fade rebuilds the static layer that holds the keys. Against it,
// a frame where only a light changes (the dynamic pass over the cached layer).
// Run under xvfb-run; LP_NUM_THREADS sets llvmpipe's rasteriser threads.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QWindow>
#include <cstdlib>

#include "app/shell/AppDelegate.h"
#include "app/shell/QMSApplication.h"
#include "app/shell/QMSDocument.h"
#include "app/shell/QMSMainMenu.h"
#include "platform/app/DocumentController.h"
#include "platform/base/MainQueue.h"
#include "platform/gfx/GLSurface.h"
#include "ui/QMSInterface.h"
#include "ui/QMSNSMainView.h"
#include "ui/QMSNSPianoRollView.h"
#include "ui/vector/TLNVGKey.h"
#include "ui/vector/TLNVGNamedColors.h"
#include "ui/vector/TLNVGPulse.h"
#include "wrenlow/WRLUtility.h"

namespace {

struct Window {
  TLNVGView* host = nullptr;
  QMSNSPianoRollView* strip = nullptr;
  gfx::GLSurface* surface = nullptr;
  double now = 1000;

  Window() {
    static int argc = 1;
    static char name[] = "keyboard-bench";
    static char* argv[] = {name, nullptr};
    QMSShellSeams seams = QMSShellSeams::notBuiltYet();
    QMSInstallInterface(seams);
    auto* application = new QMSApplication(argc, argv);
    auto* delegate = new AppDelegate(seams);
    QMSLoadMainInterface(*application, *delegate);
    application->finishLaunching({});
    app::Document* document = application->documentController().newDocument();
    auto* main = dynamic_cast<QMSNSMainView*>(static_cast<QMSDocument*>(document)->main_view());
    host = main->my_nvg_view();
    strip = main->my_piano_roll();
    surface = dynamic_cast<gfx::GLSurface*>(&host->surface());
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000 &&
           (!surface || surface->framesDrawn() < 1 || !host->window()->windowHandle()->isExposed())) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      base::MainQueue::shared().runPending();
    }
    host->setClock([this] { return now; });
    kj_cancelTimer(strip->my_metronomo_monitor());
  }
  void frame() {
    host->tl_renderNow();
    surface->finish();
  }
};

Window* window() {
  static Window* made = new Window;
  return made;
}

bool usable(benchmark::State& state) {
  if (!getenv("DISPLAY")) {
    state.SkipWithError("needs an X display (xvfb-run)");
    return false;
  }
  if (!window()->surface || !window()->host->vg()) {
    state.SkipWithError("no GL context");
    return false;
  }
  const char* threads = getenv("LP_NUM_THREADS");
  state.SetLabel(std::string("LP_NUM_THREADS=") + (threads ? threads : "default"));
  return true;
}

constexpr double kTick = 1.0 / 60;
constexpr int kFadeFrames = 18;  // 0.3 s at 60 Hz

void BM_ChordFadeInFrame(benchmark::State& state) {
  if (!usable(state)) return;
  Window& w = *window();
  const std::uint64_t chord[] = {48, 52, 55, 59, 60, 62, 64, 67, 71, 74};
  int frame = 0;
  bool lit = false;
  for (auto _ : state) {
    if (frame % kFadeFrames == 0) {
      // A new chord (or its release) starts a new fade.
      state.PauseTiming();
      lit = !lit;
      for (std::uint64_t note : chord) w.strip->find_key_layer_for_note(note)->qms_selected(lit);
      state.ResumeTiming();
    }
    w.now += kTick;
    // What each animation tick asks: the keys' layer rebuilt, then the frame.
    w.host->tl_invalidateStatic();
    w.frame();
    ++frame;
  }
  state.counters["fades"] = static_cast<double>(frame) / kFadeFrames;  // fades begun, part of one included
  base::MainQueue::shared().runPending();
}
BENCHMARK(BM_ChordFadeInFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LightOnlyFrame(benchmark::State& state) {
  if (!usable(state)) return;
  Window& w = *window();
  bool on = false;
  for (auto _ : state) {
    on = !on;
    w.strip->midi_in_layer()->tl_setColor_opacity_duration_ease(tlcolors::orange(), on ? 1 : 0, 0, 0);
    w.frame();
  }
  base::MainQueue::shared().runPending();
}
BENCHMARK(BM_LightOnlyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
