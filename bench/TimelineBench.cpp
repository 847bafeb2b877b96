// The timeline of a one-hour take of 100,000 notes on the GL back end (Mesa's
// llvmpipe under Xvfb is the floor): a frame that moves the playhead over the
// cached bars, against the same frame drawing every bar; the ratio of the two
// is reported by the direct one. And the main thread's longest stall while the
// recordings window lists 1,000 takes (the folder is read off the main thread).
// Run under xvfb-run.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/TLRecordingPlayer.h"
#include "platform/base/MainQueue.h"
#include "platform/gfx/GLSurface.h"
#include "ui/TLRecordingsWindowController.h"
#include "ui/vector/TLNVGTimeline.h"
#include "ui/vector/TLNVGView.h"
#include "ui/vector/TLTimelineDraw.h"

namespace {

TLTimelineNotes::Ptr hourOfNotes() {
  MidiSequence sequence;
  sequence.setOverallTempo(60);
  auto track = sequence.addTrack();
  for (int i = 0; i < 100000; ++i)
    track->addNote(i * 0.036, {0, static_cast<std::uint8_t>(36 + (i * 7) % 48), 100, 0, 0.3});
  return TLTimelineNotes::tl_notesFromSequence(sequence);
}

// Every bar drawn each frame.
class DirectTimeline : public TLNVGWidget {
 public:
  DirectTimeline(QRectF frame, TLTimelineNotes::Ptr notes) : TLNVGWidget(frame), notes_(std::move(notes)) {
    // Dynamic, so the widget is drawn on each frame; in the static layer its bars would be kept
    // between frames and the comparison would lose its meaning.
    setTl_dynamic(true);
  }
  void drawInContext(NVGcontext* vg) override {
    TLTimelineStyle style;
    style.position = position;
    TLTimelineDraw(vg, notes_, float(frame().width()), float(frame().height()), style);
  }
  double position = 0;

 private:
  TLTimelineNotes::Ptr notes_;
};

// Both timelines share one notes object and one size, so their frames differ only in how the bars
// are drawn. They are stacked in the view: 6 + 64 + 12 + 64 + 6 = 152.
struct Scene {
  QWidget window;
  TLNVGView* view = nullptr;
  gfx::GLSurface* surface = nullptr;
  std::shared_ptr<TLNVGTimeline> cached = std::make_shared<TLNVGTimeline>(QRectF(8, 6, 416, 64));
  std::shared_ptr<DirectTimeline> direct;

  Scene() {
    const auto notes = hourOfNotes();
    view = new TLNVGView(QRectF(0, 0, 432, 152), QSizeF(432, 152), nullptr, &window);
    surface = dynamic_cast<gfx::GLSurface*>(&view->surface());
    cached->setTl_dynamic(true);
    cached->setNotes(notes);
    direct = std::make_shared<DirectTimeline>(QRectF(8, 82, 416, 64), notes);
    view->root()->addChild(cached);
    view->root()->addChild(direct);
    window.resize(432, 152);
    view->resize(432, 152);
    window.show();
    QElapsedTimer timer;
    timer.start();
    // No exec() runs here, so events and the main queue are turned by hand until a frame is drawn
    // and the window is exposed. Without a GL surface the condition cannot be met and the loop
    // lasts its full five seconds.
    while (timer.elapsed() < 5000 && (!surface || surface->framesDrawn() < 1 || !window.windowHandle()->isExposed())) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      base::MainQueue::shared().runPending();
    }
  }
};

QApplication& application() {
  static QApplication* app = [] {
    gfx::setDefaultSurfaceFormat();
    static int argc = 1;
    static char name[] = "timeline-bench";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

Scene* scene() {
  static Scene* made = [] {
    application();
    return new Scene;
  }();
  return made;
}

bool usable(benchmark::State& state) {
  // Tested before scene() is called, because that constructs the QApplication, which ends the
  // process if it cannot reach a display.
  if (!getenv("DISPLAY")) {
    state.SkipWithError("needs an X display (xvfb-run)");
    return false;
  }
  if (!scene()->surface || !scene()->view->vg()) {
    state.SkipWithError("no GL context");
    return false;
  }
  return true;
}

// Mean seconds of a frame with one of the two timelines shown and its playhead moving.
double frames(benchmark::State* state, bool cachedShown, int count) {
  Scene& s = *scene();
  // One timeline is hidden, so a frame does not pay for both. Callers pass either a state with a
  // count of 0 or a null state with a count above 0; the divisor at the end relies on it.
  s.cached->setHidden(!cachedShown);
  s.direct->setHidden(cachedShown);
  double position = 0;
  const auto start = std::chrono::steady_clock::now();
  auto one = [&] {
    // Runs from 0 to 3501 and back to 0, so each frame has a new position and it stays inside the
    // 3,600 s of notes.
    position = position > 3500 ? 0 : position + 1;
    s.cached->setPlayhead(position);
    s.direct->position = position;
    s.view->tl_renderNow();
    s.surface->finish();
  };
  if (state)
    for (auto _ : *state) one();
  else
    for (int i = 0; i < count; ++i) one();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  base::MainQueue::shared().runPending();
  return seconds / std::max<double>(count ? count : static_cast<double>(state->iterations()), 1);
}

void BM_TimelineFrameWithBarCache(benchmark::State& state) {
  if (!usable(state)) return;
  frames(&state, true, 0);
  state.counters["bar_renders"] = scene()->cached->layer().renders();
}
BENCHMARK(BM_TimelineFrameWithBarCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TimelineFrameDrawingEveryBar(benchmark::State& state) {
  if (!usable(state)) return;
  const double direct = frames(&state, false, 0);
  // Runs after the timed loop, so these 20 frames do not enter the reported time. With 40 ms
  // direct and 2 ms cached the counter reads 20.
  const double cached = frames(nullptr, true, 20);
  state.counters["direct_over_cached"] = direct / cached;
}
BENCHMARK(BM_TimelineFrameDrawingEveryBar)->Unit(benchmark::kMillisecond)->UseRealTime();

// The longest time the main loop did not turn while the open window listed
// 1,000 takes that arrived in its folder (its own first showing not counted).
void BM_RecordingsWindowLongestMainThreadStallListing1000Takes(benchmark::State& state) {
  application();
  const std::string base = std::filesystem::temp_directory_path() / ("tolvane-takes-bench-" + std::to_string(getpid()));
  const std::string made = base + "/made", folder = base + "/takes";
  std::filesystem::create_directories(made);
  for (int i = 0; i < 1000; ++i) {
    MidiSequence sequence;
    sequence.setOverallTempo(120);
    auto track = sequence.addTrack();
    for (int n = 0; n < 50; ++n) track->addNote(n, {0, static_cast<std::uint8_t>(48 + n % 24), 100, 64, 0.5});
    sequence.writeToFile(made + "/take " + std::to_string(i) + ".midi", nullptr);
  }
  // One turn of the main loop. The 1 ms limit is checked between events, so a handler that takes
  // long still runs to its end and shows up as a long turn.
  auto turn = [] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    base::MainQueue::shared().runPending();
  };
  for (auto _ : state) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    TLRecordingsWindowController::Services services;
    services.folder = folder;
    services.sessionFileName = "session_0.midi";
    services.player = TLRecordingPlayer::make(TLRecordingPlayerServices::host());
    // The callback is dropped, so no notes reach the window through it and showing them adds
    // nothing to the stall.
    services.loadNotes = [](const std::string&, std::function<void(TLTimelineNotes::Ptr)>) {};
    services.beep = [] {};
    TLRecordingsWindowController window(std::move(services));
    window.tl_show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 2000) turn();
    for (const auto& entry : std::filesystem::directory_iterator(made))
      std::filesystem::copy_file(entry.path(), folder + "/" + entry.path().filename().string());
    double longest = 0;
    // The clock starts after the copying but before tl_reload(), so what the reload does on this
    // thread counts in the first gap. Turns that end at 3, 45 and 47 ms give gaps of 3, 42 and 2,
    // and longest ends at 42.
    auto last = std::chrono::steady_clock::now();
    const auto deadline = last + std::chrono::seconds(120);
    window.tl_reload();
    while (window.list().recordings().size() < 1000 && std::chrono::steady_clock::now() < deadline) {
      turn();
      const auto now = std::chrono::steady_clock::now();
      longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    }
    turn();  // the table fills on the main queue
    const auto now = std::chrono::steady_clock::now();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
    state.counters["longest_stall_ms"] = longest;
    state.counters["listed"] = static_cast<double>(window.table()->rowCount());
    window.window()->hide();
  }
  std::filesystem::remove_all(base);
}
// The timed pass includes the setup, the two seconds of settling and the copying, so the result is
// longest_stall_ms and not the reported time.
BENCHMARK(BM_RecordingsWindowLongestMainThreadStallListing1000Takes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
