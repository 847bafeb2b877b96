// Tolvane's entry point. A launch while Tolvane already runs hands its URLs and
// documents to the running instance and exits before anything else starts, so
// one user never has two engines or recorders. Otherwise: the application
// object, the delegate's start-up of the core, the main menu, the documents.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/AppDelegate.h"
#include "app/WholeFrameMemoryReturn.h"
#include "app/QMSAccountBridgeSeam.h"
#include "ui/documents/QMSAudioManagerSeam.h"
#include "app/QMSApplication.h"
#include "app/QMSLaunchArguments.h"
#include "app/QMSMainMenu.h"
#include "app/QMSSupportBridgeSeam.h"
#include "app/TLMetronomeShellSeam.h"
#include "platform/app/HandOver.h"
#include "platform/base/Diagnostics.h"
#include "platform/base/ThreadNames.h"
#include "platform/gfx/RasteriserThreads.h"
#include "platform/gfx/RepaintTransport.h"
#include "ui/QMSInterface.h"

namespace {

// Qt aborts without a display; say what is missing instead.
bool hasGraphicalSession() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  // A platform named outright (offscreen, vnc, ...) needs no display server.
  if (set("QT_QPA_PLATFORM")) {
    const std::string platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != "xcb" && platform.rfind("wayland", 0) != 0) return true;
  }
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread runs and before the GL stack loads.
  gfx::limitSoftwareRasteriserThreads();
  gfx::sendRepaintsThroughTheDisplaySocket();
  const QMSLaunchArguments arguments = QMSLaunchArguments::parse(argc, argv);
  // Answered as a command-line program does, before anything reaches for the
  // display or a running instance.
  switch (arguments.request) {
    case QMSLaunchArguments::Request::Launch: break;
    case QMSLaunchArguments::Request::Help: std::fputs(QMSLaunchArguments::usage().c_str(), stdout); return 0;
    case QMSLaunchArguments::Request::Version: std::printf("Tolvane %s\n", TOLVANE_APP_VERSION); return 0;
    case QMSLaunchArguments::Request::UnknownOption:
      std::fprintf(stderr, "tolvane: unknown option \"%s\"\nTry \"tolvane --help\" for the options.\n",
                   arguments.unknownOption.c_str());
      return 2;
  }

  // Without a runtime folder of the session, the hand-over socket and Qt share
  // one of ours.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); !runtime || !*runtime) {
    const std::string folder = app::HandOver::runtimeFolder();
    if (!folder.empty()) setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  }

  app::HandOver instance;
  if (instance.claim(arguments.handOver) == app::HandOver::Role::HandedOver) return 0;
  if (!hasGraphicalSession()) {
    std::fprintf(stderr,
                 "Tolvane needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set. Start it from the "
                 "desktop, or from a terminal inside the desktop session.\n");
    return 1;
  }

  // The parts built elsewhere join here as they are built.
  QMSShellSeams seams = QMSShellSeams::notBuiltYet();
  seams.audio = std::make_shared<QMSAudioManagerSeam>();
  seams.account = std::make_shared<QMSAccountBridgeSeam>();
  seams.support = std::make_shared<QMSSupportBridgeSeam>();
  seams.metronome = std::make_shared<TLMetronomeShellSeam>();
  QMSInstallInterface(seams);
  QMSApplication application(argc, argv);
  WholeFrameMemoryReturn memoryReturn;
  AppDelegate delegate(std::move(seams), &instance);
  QMSLoadMainInterface(application, delegate);
  application.finishLaunching(arguments.documents);
  for (const auto& url : arguments.urls) delegate.openURL(url);
  const int status = application.run();
  // The render and MIDI receive threads have ended by now; the log says what
  // still runs as the process ends.
  std::string threads;
  for (const auto& name : base::threadNamesOfThisProcess()) threads += (threads.empty() ? "" : ", ") + name;
  base::reportDiagnostic(4, "Threads at exit: " + threads);
  return status;
}
