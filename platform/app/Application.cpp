#include "platform/app/Application.h"

#include <QEvent>
#include <QGuiApplication>
#include <QtGui/qevent.h>
#include <QWidget>
#include <cstdio>
#include <exception>
#include <string>

#include "platform/app/ApplicationDelegate.h"
#include "platform/app/Document.h"
#include "platform/app/DocumentController.h"
#include "platform/app/Menu.h"
#include "platform/app/QtKeyMonitor.h"
#include "platform/app/TerminationSignal.h"
#include "platform/app/Window.h"
#include "platform/app/WindowController.h"
#include "platform/app/WindowEvents.h"
#include "platform/base/DeferredFileWriter.h"
#include "platform/base/Diagnostics.h"
#include "platform/base/DiskQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/base/NotificationCenter.h"

namespace app {
namespace {
const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv), documents_(std::make_unique<DocumentController>()) {
  // One posted event per batch of work: the flag is cleared before the batch
  // runs, so work queued while it runs posts the next event.
  base::MainQueue::shared().setWakeHandler([this] {
    if (!drainPosted_.exchange(true)) QCoreApplication::postEvent(this, new QEvent(kDrainEvent));
  });
  // Work queued before the handler existed.
  drainPosted_ = true;
  QCoreApplication::postEvent(this, new QEvent(kDrainEvent));

  // The computer keyboard's monitor, for as long as the application exists.
  keyMonitor_ = std::make_shared<QtKeyMonitor>();
  KeyMonitor::install(keyMonitor_);

  addAction("terminate", [this](MenuItem*) { terminate(); });
  // Closing the last document window ends the run: a process with no window
  // and no menu would be left for nobody to reach. Not once the loop has
  // ended (Quit closed it): ending it again would end the loop of a box the
  // delegate shows as the run ends, before the user answered it.
  documents_->setLastDocumentClosedHandler([this] {
    if (running_) base::MainQueue::shared().async([this] {
      if (running_ && documents_->documents().empty()) terminate();
    });
  });
}

Application::~Application() {
  base::MainQueue::shared().setWakeHandler(nullptr);
  if (KeyMonitor::shared() == keyMonitor_) KeyMonitor::install(nullptr);
  // Documents close their windows while the application still exists.
  documents_.reset();
}

Application* Application::instance() { return qobject_cast<Application*>(QCoreApplication::instance()); }

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    const bool handled = QApplication::notify(receiver, event);
    announceWindow(receiver, event);
    return handled;
  } catch (const std::exception& e) {
    reportDispatchException(receiver, event, e.what());
  } catch (...) {
    reportDispatchException(receiver, event, "unknown exception");
  }
  return false;
}

void Application::reportDispatchException(QObject* receiver, QEvent* event, const std::string& reason) {
  // A window guards the events of every view inside it.
  if (auto* widget = qobject_cast<QWidget*>(receiver))
    if (auto* window = qobject_cast<Window*>(widget->window()); window && window->reportEventException(event, reason))
      return;
  reportException(reason);
}

void Application::reportException(const std::string& reason) {
  std::fprintf(stderr, "Tolvane: exception during event dispatch: %s\n", reason.c_str());
}

bool Application::event(QEvent* event) {
  if (event->type() == kDrainEvent) {
    drainMainQueue();
    return true;
  }
  if (event->type() == QEvent::ApplicationStateChange) {
    const bool active = static_cast<QApplicationStateChangeEvent*>(event)->applicationState() == Qt::ApplicationActive;
    base::NotificationCenter::defaultCenter().post(active ? kApplicationDidBecomeActiveNotification
                                                          : kApplicationWillResignActiveNotification);
  }
  return QApplication::event(event);
}

void Application::drainMainQueue() {
  drainPosted_ = false;
  base::MainQueue::shared().runPending();
}

void Application::announceWindow(QObject* receiver, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::WindowActivate && type != QEvent::WindowDeactivate) return;
  if (!receiver->isWidgetType()) return;
  auto* widget = static_cast<QWidget*>(receiver);
  if (!widget->isWindow()) return;
  WindowInfo info;
  info.window = widget;
  info.windowClass = windowClassOf(widget);
  if (auto* window = qobject_cast<Window*>(widget); window && window->windowController())
    info.document = window->windowController()->document();
  auto& center = base::NotificationCenter::defaultCenter();
  if (type == QEvent::WindowActivate) {
    center.post(kWindowDidBecomeKeyNotification, info);
    center.post(kWindowDidBecomeMainNotification, info);
  } else {
    center.post(kWindowDidResignKeyNotification, info);
  }
}

void Application::setMainMenu(std::shared_ptr<Menu> menu) {
  mainMenu_ = std::move(menu);
  auto rebuildAll = [] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<Window*>(widget)) window->rebuildMenuBar();
  };
  if (mainMenu_) mainMenu_->setChangeObserver(rebuildAll);
  rebuildAll();
}

std::shared_ptr<Menu> Application::helpMenu() const { return mainMenu_ ? mainMenu_->submenuTitled("Help") : nullptr; }

std::vector<Responder*> Application::responderChain() const {
  std::vector<Responder*> chain;
  if (auto* window = qobject_cast<Window*>(QApplication::activeWindow())) {
    chain.push_back(window);
    if (auto* controller = window->windowController()) {
      chain.push_back(controller);
      if (auto* document = controller->document()) chain.push_back(document);
    }
  }
  chain.push_back(const_cast<Application*>(this));
  chain.push_back(documents_.get());
  if (delegate_) chain.push_back(delegate_);
  return chain;
}

Responder* Application::targetForItem(const MenuItem& item) const {
  if (item.hasTarget()) {
    Responder* target = item.target();
    return target && target->respondsToAction(item.action()) ? target : nullptr;
  }
  for (Responder* responder : responderChain())
    if (responder->respondsToAction(item.action())) return responder;
  return nullptr;
}

bool Application::validateItem(MenuItem& item) const {
  Responder* target = targetForItem(item);
  const bool enabled = target && target->validateMenuItem(item);
  item.setEnabled(enabled);
  return enabled;
}

bool Application::sendAction(MenuItem& item) {
  Responder* target = targetForItem(item);
  return target && target->performAction(item.action(), &item);
}

bool Application::sendAction(const std::string& action) {
  MenuItem item(action, action);
  return sendAction(item);
}

void Application::finishLaunching(const std::vector<std::string>& documentsToOpen) {
  if (delegate_) delegate_->applicationWillFinishLaunching();
  // The delegate has made what every document window relies on (the status
  // item) before the first document opens.
  if (delegate_) delegate_->applicationDidFinishLaunching();
  documents_->openAtLaunch(documentsToOpen);
}

int Application::run() {
  running_ = true;
  TerminationSignal sessionEnd([this](int signal) { endSession(signal); });
  const int status = exec();
  running_ = false;
  if (!terminationAnnounced_) {
    terminationAnnounced_ = true;
    if (delegate_) delegate_->applicationWillTerminate();
  }
  // What the run changed reaches the disk before the process goes.
  base::DeferredFileWriter::flushAll();
  base::runAndWait(base::diskQueue(), [] {});
  return status;
}

void Application::terminate() {
  documents_->closeAllDocuments([](bool closed) {
    // Every document was asked and closed: the loop ends without asking the
    // remaining windows (quit() would, and give up when one refused).
    if (closed) QCoreApplication::exit(0);
  });
}

void Application::endSession(int signal) {
  // Whoever ends the session (a log-out, a service manager) kills the process
  // moments later: nobody is asked, and what the next launch offers back is
  // on disk before the loop ends, whatever failed.
  endingSession_ = true;
  const std::string ending = "Ending the session (signal " + std::to_string(signal) + ")";
  base::reportDiagnostic(4, ending);
  for (const Error& failure : documents_->autosaveEditedDocuments())
    base::reportDiagnostic(2, ending + ": " + failure.title + (failure.message.empty() ? "" : " " + failure.message));
  QCoreApplication::exit(0);
}

}  // namespace app
