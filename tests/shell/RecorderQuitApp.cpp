// The application as main() starts it, with one MIDI keyboard of the
// in-process back end (this machine may have no ALSA sequencer to reach the
// virtual input from outside) that the quit test plays through standard input;
// the coordinator routes it to the instrument and the recorder. Lines it reads:
//   on NOTE VELOCITY | off NOTE   played on the keyboard
//   quit                          the Quit item of the window's menu bar
//   mode TYPE                     the front document's mode changed, as the top bar changes it
//   state                         answers "documents COUNT edited EDITED mode TYPE" of the front document
//   folder                        answers the autosave folder
//   save                          the session take is saved now, as its periodic save does
// Every notice or error box that shows is answered "@@ notice TEXT INFORMATIVE-TEXT" and closed, and
// the focus goes back to the document's window, as a window manager gives it back.
// It answers "@@ ready TAKE" once it plays, "@@ ok" once a line's batch
// reached the recorder or a change was made, and "@@ ended" once its run is over. Documents left by an earlier run
// are reopened without a question, answering "@@ offered COUNT" first.

#include <dlfcn.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <sstream>

#include "engine/core/QMSProjectInfoController.h"
#include "app/AppDelegate.h"
#include "ui/documents/QMSDocument.h"
#include "ui/documents/QMSDocumentController.h"
#include "app/QMSApplication.h"
#include "ui/documents/QMSAudioManagerSeam.h"
#include "app/QMSMainMenu.h"
#include "app/TLMetronomeShellSeam.h"
#include "engine/TLMIDIRecorder.h"
#include "platform/app/DocumentController.h"
#include "platform/app/Window.h"
#include "platform/base/MainQueue.h"
#include "platform/midi/InProcessMidiServices.h"
#include "ui/QMSInterface.h"

namespace {

// Marked, so the test tells them from anything else written to standard output.
void say(const std::string& line) {
  std::printf("@@ %s\n", line.c_str());
  std::fflush(stdout);
}

void chooseQuitInTheMenuBar() {
  for (QWidget* window : QApplication::topLevelWidgets())
    for (QMenuBar* bar : window->findChildren<QMenuBar*>())
      for (QAction* action : bar->findChildren<QAction*>())
        if (action->text() == "Quit Tolvane") {
          action->trigger();
          return;
        }
  say("no Quit item");
}

}  // namespace

int main(int argc, char** argv) {
  // Mesa's software rasteriser stays loaded to the end, so the leak checker
  // at exit still names it (its own allocations are suppressed by name).
  dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
  auto services = std::make_shared<midi::InProcessMidiServices>();
  midi::installServices(services);
  const auto keyboard = services->addDevice({"Keys", "Test", std::nullopt, {{"Port 1", {"Keys Out"}, {}}}});
  const midi::EndpointRef source = keyboard.entities.at(0).sources.at(0).ref;

  QMSShellSeams seams = QMSShellSeams::notBuiltYet();
  seams.audio = std::make_shared<QMSAudioManagerSeam>();
  seams.metronome = std::make_shared<TLMetronomeShellSeam>();
  QMSInstallInterface(seams);
  QMSApplication application(argc, argv);
  AppDelegate delegate(std::move(seams));
  QMSLoadMainInterface(application, delegate);
  auto& documents = application.documentController();
  documents.setRecoveryPrompt([](int count) {
    say("offered " + std::to_string(count));
    return true;
  });
  application.finishLaunching({});
  auto front = [&documents]() -> QMSDocument* {
    const auto open = documents.documents();
    return open.empty() ? nullptr : dynamic_cast<QMSDocument*>(open.front());
  };

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  std::string buffered;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char chunk[256];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
      input.setEnabled(false);
      return;
    }
    buffered.append(chunk, static_cast<std::size_t>(n));
    for (auto end = buffered.find('\n'); end != std::string::npos; end = buffered.find('\n')) {
      std::istringstream line(buffered.substr(0, end));
      buffered.erase(0, end + 1);
      std::string word;
      int note = 0, velocity = 0;
      line >> word >> note >> velocity;
      if (word == "quit") {
        chooseQuitInTheMenuBar();
        continue;
      }
      if (word == "folder") {
        say(documents.autosaveFolder());
        continue;
      }
      if (word == "save") {
        TLMIDIRecorder::shared()->tl_save();
        TLMIDIRecorder::shared()->tl_wait_until_saved();
        // Behind the recorder's hop to the main queue with what came of it.
        base::MainQueue::shared().async([] { say("ok"); });
        continue;
      }
      if (word == "mode" || word == "state") {
        QMSDocument* document = front();
        const auto& project = document ? document->qms_document_controller()->qms_project_info_controller() : nullptr;
        if (!project) {
          say("no document");
          continue;
        }
        if (word == "mode") {
          project->qms_set_mode_scale(note);
          say("ok");
        } else {
          say("documents " + std::to_string(documents.documents().size()) + " edited " +
              std::to_string(document->isDocumentEdited()) + " mode " + std::to_string(project->qms_mode_scale()));
        }
        continue;
      }
      const std::uint8_t status = word == "on" ? 0x90 : 0x80;
      services->pushToSource(source, {{0, {status, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity)}}});
      // Behind the device manager's hop to the main queue.
      base::MainQueue::shared().async([] { say("ok"); });
    }
  });
  // Ready once the coordinator has bound the document's window and its MIDI
  // engine has started the session take.
  QTimer started;
  QObject::connect(&started, &QTimer::timeout, [&started] {
    const std::string take = TLMIDIRecorder::shared()->tl_current_file();
    if (take.empty()) return;
    started.stop();
    say("ready " + take);
  });
  started.start(20);
  // Also while a box waits for its answer after the run's loop has ended.
  QTimer notices;
  QObject::connect(&notices, &QTimer::timeout, [&front] {
    bool answered = false;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
        say("notice " + box->text().toStdString() + " " + box->informativeText().toStdString());
        box->done(0);
        answered = true;
      }
    // There is no window manager here to give the focus back once a box that
    // took it at launch is gone: the document's window would never become
    // the main one, and nothing would bind it to the engine.
    if (answered || QApplication::activeWindow()) return;
    if (QMSDocument* document = front())
      if (QWidget* window = document->firstWindow(); window && window->isVisible()) window->activateWindow();
  });
  notices.start(50);
  const int status = application.run();
  // The run is over: what the process does from here on (destructors, a
  // sanitizer's checks) is no longer the application's own ending.
  say("ended");
  return status;
}
