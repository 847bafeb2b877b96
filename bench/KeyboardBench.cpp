// What the document window costs the whole process on the GL back end (Mesa's
// llvmpipe under Xvfb is the floor): CPU of every thread (the main thread,
// the rasteriser's threads, Qt's), counted from a change to the frame Qt has
// put on screen. Idle with the tempo light blinking, a chord held, a frame
// where only a light changes, a ten-key fade; and how long a key press waits
// on the main thread, idle and during a ten-key fade, with the longest frame
// recording and the longest repaint of the window seen meanwhile. Run under
// xvfb-run; llvmpipe gets the application's rasteriser threads unless
// LP_NUM_THREADS sets them.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/AppDelegate.h"
#include "app/QMSApplication.h"
#include "ui/documents/QMSDocument.h"
#include "app/QMSMainMenu.h"
#include "platform/app/DocumentController.h"
#include "platform/base/MainQueue.h"
#include "platform/gfx/GLSurface.h"
#include "platform/gfx/RasteriserThreads.h"
#include "platform/gfx/RepaintTransport.h"
#include "ui/QMSInterface.h"
#include "ui/QMSNSMainView.h"
#include "ui/QMSNSPianoRollView.h"
#include "ui/vector/TLNVGKey.h"
#include "ui/vector/TLNVGNamedColors.h"
#include "ui/vector/TLNVGPulse.h"
#include "wrenlow/WRLUtility.h"

namespace {

// CPU seconds of every thread of the process so far.
double processCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// Runs Qt's loop as the application does, blocked while nothing is due,
// until `seconds` have passed or `done` answers true; the main queue is
// drained by the application's own posted event.
bool runLoop(double seconds, const std::function<bool()>& done = nullptr) {
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  deadline.start(static_cast<int>(seconds * 1000));
  while (deadline.isActive() && !(done && done())) loop.processEvents(QEventLoop::WaitForMoreEvents);
  return done && done();
}

struct Window {
  TLNVGView* host = nullptr;
  QMSNSPianoRollView* strip = nullptr;
  gfx::GLSurface* surface = nullptr;
  std::atomic<int> swaps{0};

  Window() {
    static int argc = 1;
    static char name[] = "keyboard-bench";
    static char* argv[] = {name, nullptr};
    // As the application's main does, before the GL stack loads.
    gfx::limitSoftwareRasteriserThreads();
    gfx::sendRepaintsThroughTheDisplaySocket();
    QMSShellSeams seams = QMSShellSeams::notBuiltYet();
    QMSInstallInterface(seams);
    auto* application = new QMSApplication(argc, argv);
    auto* delegate = new AppDelegate(seams);
    QMSLoadMainInterface(*application, *delegate);
    application->finishLaunching({});
    // The window the launch opened, as a user sees it: one document.
    auto& documents = application->documentController();
    app::Document* document = documents.documents().empty() ? documents.newDocument() : documents.documents().front();
    auto* main = dynamic_cast<QMSNSMainView*>(static_cast<QMSDocument*>(document)->main_view());
    host = main->my_nvg_view();
    strip = main->my_piano_roll();
    surface = dynamic_cast<gfx::GLSurface*>(&host->surface());
    if (surface) QObject::connect(surface, &gfx::GLSurface::frameShown, [this] { ++swaps; });
    runLoop(5, [this] {
      return surface && surface->framesDrawn() > 0 && host->window()->windowHandle()->isExposed();
    });
  }
  void run(double seconds) { runLoop(seconds); }
  // Until Qt has put a frame on screen since `before` swaps.
  bool waitForSwap(int before) {
    return runLoop(2, [&] { return swaps.load() > before; });
  }
  void chord(const std::vector<std::uint64_t>& notes, bool lit) {
    for (std::uint64_t note : notes)
      if (auto key = strip->find_key_layer_for_note(note)) key->qms_selected(lit);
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

const std::vector<std::uint64_t> kTriad = {60, 64, 67};
const std::vector<std::uint64_t> kTenKeys = {48, 52, 55, 59, 60, 62, 64, 67, 71, 74};

// The process's share of one core over `seconds` of the main loop, with the
// frames drawn and put on screen per second.
void measureLoop(benchmark::State& state, double seconds) {
  Window& w = *window();
  const int frames = w.surface->framesDrawn(), swaps = w.swaps.load();
  const long long read = w.surface->pixelsReadBack();
  const double cpu = processCpu();
  QElapsedTimer timer;
  timer.start();
  w.run(seconds);
  const double wall = timer.nsecsElapsed() / 1e9;
  state.SetIterationTime(wall);
  state.counters["cpu_pct_of_core"] = 100 * (processCpu() - cpu) / wall;
  state.counters["frames_per_s"] = (w.surface->framesDrawn() - frames) / wall;
  state.counters["swaps_per_s"] = (w.swaps.load() - swaps) / wall;
  const int drawn = w.surface->framesDrawn() - frames;
  state.counters["px_read_per_frame"] = drawn > 0 ? static_cast<double>(w.surface->pixelsReadBack() - read) / drawn : 0;
}

// The window shown, nothing played, for 30 s: the tempo light blinks at the project's tempo.
void BM_IdleTempoLight(benchmark::State& state) {
  if (!usable(state)) return;
  window()->run(0.5);
  for (auto _ : state) measureLoop(state, 30);
}
BENCHMARK(BM_IdleTempoLight)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The window shown with nothing changing at all (the tempo light stopped):
// what the process pays with no frame to draw.
void BM_IdleNothingChanging(benchmark::State& state) {
  if (!usable(state)) return;
  Window& w = *window();
  kj_cancelTimer(w.strip->my_metronomo_monitor());
  w.run(0.5);
  for (auto _ : state) measureLoop(state, 10);
  w.strip->qmi_setup_metronomo();
}
BENCHMARK(BM_IdleNothingChanging)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// C-E-G held, counted from the press: the keys' fade, then the held chord with the light blinking.
void BM_ChordHeld(benchmark::State& state) {
  if (!usable(state)) return;
  Window& w = *window();
  for (auto _ : state) {
    w.chord(kTriad, true);
    measureLoop(state, 10);
    w.chord(kTriad, false);
  }
  w.run(0.5);
}
BENCHMARK(BM_ChordHeld)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One light changed, to the frame on screen: CPU of the process and wall time.
void BM_LightFrameOnScreen(benchmark::State& state) {
  if (!usable(state)) return;
  Window& w = *window();
  w.run(0.3);
  bool on = false;
  double cpu = 0;
  for (auto _ : state) {
    on = !on;
    const int swaps = w.swaps.load();
    const double before = processCpu();
    w.strip->midi_in_layer()->tl_setColor_opacity_duration_ease(tlcolors::orange(), on ? 1 : 0, 0, 0);
    if (!w.waitForSwap(swaps)) {
      state.SkipWithError("no frame reached the screen");
      return;
    }
    cpu += processCpu() - before;
  }
  state.counters["cpu_ms_per_frame"] = 1e3 * cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LightFrameOnScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Ten keys lit and unlit in turn, each fade 0.3 s long at the animation timer's rate.
void BM_TenKeyFade(benchmark::State& state) {
  if (!usable(state)) return;
  Window& w = *window();
  for (auto _ : state) {
    const int frames = w.surface->framesDrawn(), passes = w.host->staticPasses();
    const long long read = w.surface->pixelsReadBack();
    const double cpu = processCpu();
    QElapsedTimer timer;
    timer.start();
    for (int fade = 0; fade < 20; ++fade) {
      w.chord(kTenKeys, fade % 2 == 0);
      w.run(0.3);
    }
    const double wall = timer.nsecsElapsed() / 1e9;
    state.SetIterationTime(wall);
    const int drawn = w.surface->framesDrawn() - frames;
    state.counters["cpu_pct_of_core"] = 100 * (processCpu() - cpu) / wall;
    state.counters["cpu_ms_per_frame"] = drawn > 0 ? 1e3 * (processCpu() - cpu) / drawn : 0;
    state.counters["frames_per_s"] = drawn / wall;
    state.counters["static_passes_per_s"] = (w.host->staticPasses() - passes) / wall;
    state.counters["px_read_per_frame"] =
        drawn > 0 ? static_cast<double>(w.surface->pixelsReadBack() - read) / drawn : 0;
  }
  w.run(0.5);
}
BENCHMARK(BM_TenKeyFade)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A key press posted to the window from another thread, as the display
// connection's reader thread posts it, until the main thread handles it:
// median and worst, idle and while ten keys fade in turn.
class KeyClock : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt's repaint of the window: from its update request to the surface's
    // paint having put the picture in (the backing store's own wait for the
    // X server included).
    if (event->type() == QEvent::UpdateRequest && watched == window) repaintStarted = std::chrono::steady_clock::now();
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F19) {
      const auto now = std::chrono::steady_clock::now();
      std::lock_guard<std::mutex> lock(mutex);
      if (!posted.empty()) {
        waits.push_back(std::chrono::duration<double, std::milli>(now - posted.front()).count());
        posted.erase(posted.begin());
      }
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> posted;
  std::vector<double> waits;
  QObject* window = nullptr;
  std::chrono::steady_clock::time_point repaintStarted;
  double longestRepaint = 0;
  void repainted() {
    if (repaintStarted == std::chrono::steady_clock::time_point()) return;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - repaintStarted).count();
    longestRepaint = std::max(longestRepaint, ms);
    repaintStarted = {};
  }
};

void measureKeyWaits(benchmark::State& state, bool fading) {
  Window& w = *window();
  KeyClock clock;
  QWidget* target = w.host->window();
  clock.window = target;
  const auto shown = QObject::connect(w.surface, &gfx::GLSurface::frameShown, [&clock] { clock.repainted(); });
  w.surface->resetLongestRecording();
  qApp->installEventFilter(&clock);
  std::atomic<bool> done{false};
  // Presses at uneven moments, so they land anywhere in a frame.
  std::thread presser([&] {
    unsigned seed = 12345;
    while (!done.load()) {
      seed = seed * 1103515245u + 12345u;
      std::this_thread::sleep_for(std::chrono::microseconds(20000 + (seed >> 16) % 17000));
      {
        std::lock_guard<std::mutex> lock(clock.mutex);
        clock.posted.push_back(std::chrono::steady_clock::now());
      }
      QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_F19, Qt::NoModifier));
    }
  });
  for (int fade = 0; fade < 20; ++fade) {
    if (fading) w.chord(kTenKeys, fade % 2 == 0);
    w.run(0.3);
  }
  done = true;
  presser.join();
  w.run(0.1);
  qApp->removeEventFilter(&clock);
  QObject::disconnect(shown);
  std::vector<double> waits = clock.waits;
  std::sort(waits.begin(), waits.end());
  if (waits.empty()) {
    state.SkipWithError("no key press arrived");
    return;
  }
  state.counters["presses"] = static_cast<double>(waits.size());
  state.counters["median_ms"] = waits[waits.size() / 2];
  state.counters["worst_ms"] = waits.back();
  state.counters["longest_record_ms"] = w.surface->longestRecordingNs() / 1e6;
  state.counters["longest_repaint_ms"] = clock.longestRepaint;
  state.SetIterationTime(6);
}

void BM_KeyPressWaitIdle(benchmark::State& state) {
  if (!usable(state)) return;
  for (auto _ : state) measureKeyWaits(state, false);
}
BENCHMARK(BM_KeyPressWaitIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KeyPressWaitDuringTenKeyFade(benchmark::State& state) {
  if (!usable(state)) return;
  for (auto _ : state) measureKeyWaits(state, true);
  window()->run(0.5);
}
BENCHMARK(BM_KeyPressWaitDuringTenKeyFade)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
