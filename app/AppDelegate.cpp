/*
 * Connects the core, the shell parts, the document controller and the menu actions for the whole
 * run. awakeFromNib starts the log, logic, recorder and audio; the launch callbacks then start the
 * hand-over server, the sign-in check and the Support items. Messages from later launches split
 * into document paths and URLs, and the URLs go to the account part. Sheets and panels look for
 * their place through tl_document_window(), which can return null. Callbacks that arrive through
 * the main queue capture a weak reference to alive_ so that they do nothing once the delegate is
 * gone. Termination stops sound and MIDI before the take is finished.
 */
#include "app/AppDelegate.h"

#include <QApplication>
#include <QEventLoop>
#include <QUrl>
#include <filesystem>

#include "engine/core/QMSLogic.h"
#include "ui/documents/QMSDocument.h"
#include "app/QMSPreferencePanes.h"
#include "ui/documents/QMSShellSeams.h"
#include "engine/QMSMIDIEngine.h"
#include "engine/TLMIDIRecorder.h"
#include "platform/app/Application.h"
#include "platform/app/Document.h"
#include "platform/app/DocumentController.h"
#include "platform/app/ErrorSheet.h"
#include "platform/app/HandOver.h"
#include "platform/app/HandOverServer.h"
#include "platform/app/Menu.h"
#include "platform/app/Window.h"
#include "platform/app/WindowController.h"
#include "platform/app/WindowEvents.h"
#include "platform/app/Workspace.h"
#include "platform/base/Folders.h"
#include "platform/base/MainQueue.h"
#include "platform/midi/MidiServices.h"
#include "wrenlow/WRLLog.h"
#include "wrenlow/WRLUtility.h"

namespace {

// A window a panel can be put on: shown and without a sheet.
bool isFreeWindow(QWidget* window) {
  // A null pointer, or a widget that is not an app::Window, fails the cast and counts as not free,
  // so callers need no null check of their own.
  auto* w = qobject_cast<app::Window*>(window);
  return w && w->isVisible() && !w->attachedSheet();
}

// Error sheets of the core's log, on the window it names (a top-level widget
// that still exists) or on their own.
void presentLoggedError(const WRLError& error, void* window, std::function<void()> completion) {
  QWidget* target = nullptr;
  // The pointer is only compared, never dereferenced, because the window may have been destroyed
  // since the error was logged. Without a match the target stays null.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (static_cast<void*>(top) == window) target = top;
  app::presentErrorSheet(target, {error.message, {}}, std::move(completion));
}

}  // namespace

// Registers the handlers that menu items name by string; the names must match those in
// QMSMakeMainMenu and tl_install_support_menu. The About, account, support and recordings actions
// ask qmi_is_built first, so choosing an item whose part is absent shows a notice instead of
// calling into that part.
AppDelegate::AppDelegate(QMSShellSeams seams, app::HandOver* handOver)
    : my_seams(std::move(seams)), my_hand_over(handOver) {
  addAction("qms_preference_out", [this](app::MenuItem* sender) {
    if (my_preference_panes) my_preference_panes->wrl_preference_out(sender);
  });
  addAction("tl_about_out", [this](app::MenuItem*) {
    if (qmi_is_built(*my_seams.account, "About")) my_seams.account->presentAbout();
  });
  addAction("qms_welcome_out", [this](app::MenuItem*) {
    if (qmi_is_built(*my_seams.account, "Account")) my_seams.account->presentAccount_on(tl_document_window());
  });
  addAction("tl_support_out", [this](app::MenuItem*) {
    if (qmi_is_built(*my_seams.support, "Support")) my_seams.support->showWindow();
  });
  addAction("qms_logs_out", [](app::MenuItem*) { WRLLog::shared().wl_show_disk_logs(); });
  addAction("tl_show_recordings", [this](app::MenuItem*) {
    if (qmi_is_built(*my_seams.recordings, "Recordings")) my_seams.recordings->tl_show();
  });
  addAction("tl_toggle_metronome", [this](app::MenuItem*) { my_seams.metronome->setOn(!my_seams.metronome->on()); });
  addAction("checkForUpdates", [this](app::MenuItem*) { tl_check_for_updates(); });
}

// Both observers capture `this`, so they are removed here. A callback already waiting in the main
// queue is stopped by its expired weak reference to alive_.
AppDelegate::~AppDelegate() {
  qmi_stop_observing_windows();
  if (takeFailureObserver) base::NotificationCenter::defaultCenter().removeObserver(*takeFailureObserver);
}

// The order matters: the log is initialised before the logic, and the logic's preferences then
// supply the sample rate and buffer size for the audio manager. The recorder is attached to the
// MIDI engine before its failures are observed.
void AppDelegate::awakeFromNib() {
  WRLUtility::WRLMutex();
  WRLLog::shared().InitializeLog(kQMSApplicationName);
  auto& logic = QMSLogic::shared();
  logic.InitializeLogic();
  // Every MIDI engine records into this launch's session take; the user
  // hears when it cannot be saved.
  QMSMIDIEngine::qms_set_recorder(TLMIDIRecorder::shared());
  qmi_observe_take();
  // Every part built elsewhere is checked once, now that the log reaches the disk.
  my_seams.qms_check_hookups();
  QMSShellSeams::install(my_seams);

  QMSPreference& preference = *logic.qms_preference();
  const float sampleRate = static_cast<float>(preference.qms_sample_rate());
  const std::uint32_t bufferSize = preference.qms_buffer_size();
  my_seams.audio->InitializeAudioManager_buffer_frame_size(static_cast<double>(sampleRate), bufferSize);

  // The interface halves of the core.
  my_preference_panes = std::make_unique<QMSPreferencePanes>(preference, logic.qms_notification_center(),
                                                             logic.qms_localization());
  // The lambda holds its own copy of the audio pointer instead of `this`, and reads the figures
  // afresh at each call, so the panes get the current values.
  my_preference_panes->setLatencySource([audio = my_seams.audio] {
    return QMSPreferencePanes::Latency{audio->input_latency_samples(), audio->output_latency_samples(),
                                       audio->output_sample_rate(), audio->output_underruns(),
                                       audio->output_non_finite_samples(),
                                       audio->output_period_set_by_device()};
  });
  WRLLog::shared().setErrorPresenter(presentLoggedError);
  WRLLog::shared().setFolderOpener([](const std::string& folder) { app::Workspace::openFolder(folder); });
  // The message is passed as an argument to "%s", so a percent sign inside it is not taken for a
  // format directive.
  app::Workspace::setFailureNotice([](const std::string& message) {
    WRLLog::shared().wl_post_error(WRLLog::shared().wl_error_desc(2, "%s", message.c_str()));
  });

  // Without an application object there is no document controller to set up, and the rest of the
  // start-up still stands.
  if (auto* application = app::Application::instance()) {
    auto& documents = application->documentController();
    documents.setDocumentFactory([] { return std::make_unique<QMSDocument>(); });
    documents.setDocumentType("tolvane", "Tolvane Project", "ProjectInfo.plist");
    documents.setAutosaveFolder(base::appendPathComponent(logic.base_path(), "Autosave"));
  }
}

void AppDelegate::applicationWillTerminate() {
  // Set before anything else so that the failure observer stays quiet from here on; a take that
  // cannot be saved is reported once, by the sheet at the end of this method.
  my_terminating = true;
  // Nothing renders, and no plug-in, synthesizer or MIDI handler runs, while
  // the process ends: the graph stops first, then the MIDI input.
  my_seams.audio->qms_terminate();
  midi::shutdownServices();
  my_seams.support->qms_terminate();
  // The last seconds played are kept: the take is on disk before the run ends.
  TLMIDIRecorder::shared()->tl_finish();
  // Or the user hears that they are lost, unless nobody is there to answer.
  const std::string why = TLMIDIRecorder::shared()->tl_save_failure();
  auto* application = app::Application::instance();
  // An empty reason means the take has no save failure to report. When the session itself is
  // ending, the method must not wait for an answer that may never come.
  if (why.empty() || (application && application->isEndingSession())) return;
  const std::string lost = TLMIDIRecorder::shared()->tl_saved_once() ? " What you played since it was last saved is lost."
                                                                     : " What you played is lost.";
  // The sheet reports its answer through a completion, so this local loop holds the termination
  // until the user has replied. The completion refers to the loop by reference, which holds
  // because exec() keeps this frame alive.
  QEventLoop answered;
  app::presentErrorSheet(nullptr, {"The session recording could not be saved.", why + lost}, [&answered] { answered.quit(); });
  answered.exec();
}

// Watches for failed saves during the run. The notification is delivered through the main queue,
// so the recorder's state may have changed by then and is asked again before the user is told.
void AppDelegate::qmi_observe_take() {
  std::weak_ptr<int> alive = alive_;
  takeFailureObserver = base::NotificationCenter::defaultCenter().addObserver(
      TLMIDIRecorderSaveDidFail, &base::MainQueue::shared(), [this, alive](const base::Notification& n) {
        if (alive.expired() || my_terminating) return;
        // The pointer form of any_cast gives null for an object of another type instead of
        // throwing. Notifications from a recorder other than the shared one are dropped too.
        const auto* recorder = std::any_cast<TLMIDIRecorder*>(&n.object);
        if (!recorder || *recorder != TLMIDIRecorder::shared().get()) return;
        // Saved since: nothing to tell.
        const std::string why = TLMIDIRecorder::shared()->tl_save_failure();
        if (why.empty()) return;
        app::presentErrorSheet(tl_document_window(),
                               {"The session recording cannot be saved.",
                                why + " What you play is kept, and Tolvane tries again every 10 seconds."});
      });
}

void AppDelegate::applicationWillFinishLaunching() {
  // A server is made only when the hand-over has an open listening socket (a descriptor of 0 or
  // more), and only once, so a repeated call keeps the existing server.
  if (my_hand_over && my_hand_over->listeningSocket() >= 0 && !my_hand_over_server)
    my_hand_over_server = new app::HandOverServer(
        *my_hand_over, [this](const std::vector<std::string>& messages) { tl_handle_hand_over(messages); },
        QApplication::instance());
}

// The Support items need the main menu, which QMSLoadMainInterface sets earlier; without it
// tl_install_support_menu returns with nothing added.
void AppDelegate::applicationDidFinishLaunching() {
  tl_account_check_launch();
  tl_install_support_menu();
  my_seams.status_item->make_status_item();
  my_seams.touch_bar->proxy_touchbar();
  my_seams.interface_scale->tl_installMenuItem();
}

void AppDelegate::tl_handle_get_url_reply(const std::string& text) {
  if (text.empty()) return;
  // Strict parsing rejects a malformed text instead of repairing it. A text without a scheme is
  // dropped as well: "tolvane:account" goes on to the account part, plain "account" does not.
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return;
  my_seams.account->handleOpenURL(url.toString().toStdString());
}

void AppDelegate::tl_handle_hand_over(const std::vector<std::string>& messages) {
  auto* application = app::Application::instance();
  if (!application) return;
  auto& documents = application->documentController();
  for (const auto& message : messages) {
    // Paths arrive absolute; anything else is a URL.
    if (!message.empty() && message.front() == '/') {
      app::Error error;
      // A document that fails to open is reported on its own, and the loop goes on with the
      // remaining messages.
      if (!documents.openDocument(message, &error)) documents.presentError(error);
    } else {
      tl_handle_get_url_reply(message);
    }
  }
  // A launch with nothing to hand over brings this instance forward, with a
  // new untitled document when none is open.
  if (!messages.empty()) return;
  auto open = documents.documents();
  app::Document* front = open.empty() ? documents.newDocument() : open.front();
  if (!front) return;
  front->showWindows();
  if (QWidget* window = front->firstWindow()) {
    window->raise();
    window->activateWindow();
  }
}

// Offers the sign-in at once when a document window is free, and otherwise waits for a window to
// become main. configure() comes before the question whether a sign-in is needed.
void AppDelegate::tl_account_check_launch() {
  // A later check replaces an earlier one's wait: the sign-in shows once.
  qmi_stop_observing_windows();
  my_seams.account->configure();
  if (!my_seams.account->needsSignIn()) return;
  if (QWidget* window = tl_document_window()) {
    my_seams.account->presentSignIn_on(window);
    return;
  }
  std::weak_ptr<int> alive = alive_;
  accountWindowObserver = base::NotificationCenter::defaultCenter().addObserver(
      app::kWindowDidBecomeMainNotification, &base::MainQueue::shared(), [this, alive](const base::Notification&) {
        if (alive.expired()) return;
        // The window that became main may belong to no document or may carry a sheet. In that
        // case, if no other document window is free, the observer stays for the next notification.
        QWidget* window = tl_document_window();
        if (!window) return;
        // The wait ends before the panel is presented, so a further window becoming main does not
        // offer the sign-in again.
        qmi_stop_observing_windows();
        // Asked again because the user may have signed in, or opened the account panel from the
        // menu, during the wait.
        if (my_seams.account->needsSignIn() && !my_seams.account->isShowing())
          my_seams.account->presentSignIn_on(window);
      });
}

// Does nothing without an observer, so the destructor and each new check can call it freely. The
// reset also makes isObservingWindows() false.
void AppDelegate::qmi_stop_observing_windows() {
  if (!accountWindowObserver) return;
  base::NotificationCenter::defaultCenter().removeObserver(*accountWindowObserver);
  accountWindowObserver.reset();
}

// Prefers the active window, but only if it is free and belongs to a document. With a window
// active that has no document, the search falls back to the first free window in the order of the
// controller's documents. Returns null when there is none, for example while every document window
// carries a sheet.
QWidget* AppDelegate::tl_document_window() const {
  auto* main = qobject_cast<app::Window*>(QApplication::activeWindow());
  if (main && isFreeWindow(main) && main->windowController() && main->windowController()->document()) return main;
  auto* application = app::Application::instance();
  if (!application) return nullptr;
  for (app::Document* document : application->documentController().documents())
    for (const auto& controller : document->windowControllers())
      if (isFreeWindow(controller->window())) return controller->window();
  return nullptr;
}

// Adds one item to the application menu, directly after Account, and another to the Help menu.
void AppDelegate::tl_install_support_menu() {
  auto* application = app::Application::instance();
  if (!application || !application->mainMenu()) return;
  auto first = application->mainMenu()->itemAtIndex(0);
  // Each menu gets its own item from this lambda. The target is this delegate, whose
  // "tl_support_out" action answers it.
  auto makeItem = [this] {
    auto item = std::make_shared<app::MenuItem>("Support\u2026", "tl_support_out");
    item->setTarget(this);
    return item;
  };
  if (first && first->submenu()) {
    const auto& menu = first->submenu();
    // An Account item without a target is looked for first, then one with any target.
    int index = menu->indexOfItemWithTarget_andAction(nullptr, "qms_welcome_out");
    if (index < 0) index = menu->indexOfItemWithAction("qms_welcome_out");
    // With About at 0 and Account at 1, the item goes in at 2. If Account is not found it goes in
    // at 2 as well, or at the end of a shorter menu.
    menu->insertItem(makeItem(), index >= 0 ? index + 1 : std::min(menu->numberOfItems(), 2));
  }
  if (auto help = application->helpMenu()) help->addItem(makeItem());
}

// Answers whether the caller may go on to use the part; on false the user has already been told,
// so the caller simply stops.
bool AppDelegate::qmi_is_built(const QMSShellSeam& part, const std::string& window) {
  if (part.qms_is_built()) return true;
  app::presentNoticeSheet(tl_document_window(), {"The " + window + " window is not part of this build of Tolvane.",
                                                 "This copy was built without it, so the item cannot open it."});
  return false;
}

void AppDelegate::tl_check_for_updates() {
  const std::string name = kQMSApplicationName;
  // The program holds no update logic of its own: an update plug-in brings
  // the updates, or the system's package manager does.
  if (my_seams.account->updatesPluginRunning()) {
    app::presentNoticeSheet(tl_document_window(),
                            {"The update plug-in checks for new versions of " + name + " by itself.",
                             "It tells you when a new version is ready to install."});
    return;
  }
  app::presentNoticeSheet(tl_document_window(),
                          {name + " cannot check for updates itself.",
                           "On Linux, " + name + " is updated with your system's packages: your system's software "
                           "updater installs a newer version when there is one."});
}

// Returns true for every item, so nothing is disabled here. The metronome's tick is read from the
// metronome itself, so it also follows changes made outside the menu.
bool AppDelegate::validateMenuItem(app::MenuItem& item) {
  if (item.action() == "tl_toggle_metronome") item.setState(my_seams.metronome->on());
  return true;
}
