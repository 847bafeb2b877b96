// Launch time: from the application object's creation to the first document
// window on screen, through the delegate's start-up of the core, the main menu
// and the document system. One launch per process (an application object is
// made once), so the benchmark runs a single iteration; run it under a display
// (xvfb-run) or with QT_QPA_PLATFORM=offscreen.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>
#include <filesystem>
#include <string>

#include "app/shell/AppDelegate.h"
#include "app/shell/QMSApplication.h"
#include "app/shell/QMSMainMenu.h"
#include "platform/app/Document.h"
#include "platform/app/DocumentController.h"
#include "platform/app/Window.h"

namespace {

void pointFoldersAtTemporary() {
  std::string root = (std::filesystem::temp_directory_path() / "tolvane-bench-XXXXXX").string();
  if (!mkdtemp(root.data())) return;
  for (const char* sub : {"/home", "/runtime"}) std::filesystem::create_directories(root + sub);
  std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/home/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/home/.local/share").c_str(), 1);
  setenv("XDG_MUSIC_DIR", (root + "/home/Music").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
}

void BM_LaunchToFirstWindow(benchmark::State& state) {
  pointFoldersAtTemporary();
  if (!getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    static int argc = 1;
    static char name[] = "tolvane-bench";
    static char* argv[] = {name, nullptr};
    auto* application = new QMSApplication(argc, argv);
    auto* delegate = new AppDelegate(QMSShellSeams::notBuiltYet());
    QMSLoadMainInterface(*application, *delegate);
    application->finishLaunching({});
    auto documents = application->documentController().documents();
    QWidget* window = documents.empty() ? nullptr : documents.front()->firstWindow();
    while (window && !(window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed()))
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    state.counters["launch_ms"] = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // The application lives on: Qt makes one per process.
  }
}
BENCHMARK(BM_LaunchToFirstWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
