#pragma once
// The application object: Qt's event loop drives the main queue; event dispatch
// is guarded so an exception in a handler never ends the process; window
// activation is announced on the system notification center; menu actions go
// to their target or down the responder chain. Main thread only.

#include <QApplication>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/Responder.h"

namespace app {

class ApplicationDelegate;
class DocumentController;
class Menu;
class MenuItem;
class QtKeyMonitor;

class Application : public QApplication, public Responder {
  Q_OBJECT
 public:
  Application(int& argc, char** argv);
  ~Application() override;

  static Application* instance();

  // Guarded dispatch: an exception escaping a handler goes to reportException
  // and the loop goes on with the next event.
  bool notify(QObject* receiver, QEvent* event) override;
  // The exception filter. The default logs the reason.
  virtual void reportException(const std::string& reason);

  void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }
  ApplicationDelegate* delegate() const { return delegate_; }

  DocumentController& documentController() { return *documents_; }

  // The main menu: its items are the menus of every window's menu bar.
  const std::shared_ptr<Menu>& mainMenu() const { return mainMenu_; }
  void setMainMenu(std::shared_ptr<Menu> menu);
  // The submenu titled "Help" of the main menu, or null.
  std::shared_ptr<Menu> helpMenu() const;

  // The active document window's chain, then the application, the document
  // controller and the delegate.
  std::vector<Responder*> responderChain() const;
  // The responder that would run the item's action, or null.
  Responder* targetForItem(const MenuItem& item) const;
  bool validateItem(MenuItem& item) const;
  // Runs the item's action; false when no responder took it.
  bool sendAction(MenuItem& item);
  bool sendAction(const std::string& action);

  // Launch: willFinishLaunching, didFinishLaunching, then the documents given
  // (and recovered ones, or a new untitled one) open.
  void finishLaunching(const std::vector<std::string>& documentsToOpen);
  // Runs the event loop until quit; closing the last document quits it, and so
  // does SIGTERM, SIGHUP or SIGINT (see endSession). However the loop ends,
  // the delegate hears applicationWillTerminate once before run returns, and
  // the pending file writes are done.
  int run();
  // Asks the documents to close (each may ask the user), then ends the loop.
  void terminate();
  // The session ends (a termination signal): every edited document is
  // autosaved, without asking, for the next launch to offer back, and the
  // loop ends, also when a save failed (the failure goes to the log).
  void endSession(int signal);
  // The run ends by a termination signal: nobody is there to answer.
  bool isEndingSession() const { return endingSession_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void drainMainQueue();
  void reportDispatchException(QObject* receiver, QEvent* event, const std::string& reason);
  void announceWindow(QObject* receiver, QEvent* event);

  std::atomic<bool> drainPosted_{false};
  bool running_ = false;
  bool endingSession_ = false;
  bool terminationAnnounced_ = false;
  ApplicationDelegate* delegate_ = nullptr;
  std::unique_ptr<DocumentController> documents_;
  std::shared_ptr<Menu> mainMenu_;
  std::shared_ptr<QtKeyMonitor> keyMonitor_;
};

}  // namespace app
