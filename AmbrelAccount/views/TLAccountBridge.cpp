/*
 * Owns the account windows: one panel attached to a window and one About window, both kept in a
 * single state object. Presenting builds a sign-in or account form, places its window and starts
 * observing the service, so that the window is refitted to the form's height. Presenting again
 * while a window shows only raises it. Dismissing cancels the observation, lets the window go and
 * clears the service's status line.
 */
#include "AmbrelAccount/TLAccountBridge.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include "AmbrelAccount/AmbrelAccount.h"
#include "AmbrelAccount/views/AmbrelAccountView.h"
#include "AmbrelAccount/views/AmbrelFont.h"
#include "AmbrelAccount/views/AmbrelObservation.h"
#include "AmbrelAccount/views/AmbrelSignInView.h"
#include "AmbrelAccount/views/AmbrelViewParts.h"
#include "AmbrelAccount/views/TLAboutView.h"
#include "AmbrelAccount/views/TLAccountPanel.h"
#include "platform/base/MainQueue.h"

namespace {
AmbrelAccount* chosen = nullptr;

// The bridge's state: the panel and its refit, the About window and its refit.
struct BridgeState {
  // These pointers become null by themselves when their window is destroyed, so a test for null
  // tells whether a window is there.
  QPointer<TLAccountPanel> panel;
  AmbrelObservation refit;
  QPointer<QWidget> aboutWindow;
  AmbrelObservation aboutRefit;
};
BridgeState& state() {
  static BridgeState s;
  return s;
}

// The About window: a plain window whose close clears the bridge's state.
class TLAboutWindow : public QWidget {
 public:
  explicit TLAboutWindow(std::function<void()> closing) : QWidget(nullptr, Qt::Window), closing_(std::move(closing)) {
    setObjectName(TLAccountBridge::kWindowIdentifier);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  }
  TLAboutView* view = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Emptied before the call, so the closing action runs once even if another close event
    // arrives.
    if (closing_) std::exchange(closing_, nullptr)();
    event->accept();
  }

 private:
  std::function<void()> closing_;
};

void dismissPanel(bool focusParent) {
  BridgeState& s = state();
  if (!s.panel) return;
  QPointer<TLAccountPanel> panel = s.panel;
  // Cleared before anything is hidden, so a nested call finds no panel and returns, and
  // isShowing() is already false.
  s.panel = nullptr;
  s.refit.cancel();
  QPointer<QWidget> parent = panel->parentWindow();
  panel->hide();
  // Deleted later, because the call can come from the panel's own close event or from a button
  // inside its content.
  panel->deleteLater();
  // Focus goes back only to a parent that is still there and visible; a parent that has just been
  // hidden must not be raised.
  if (focusParent && parent && parent->isVisible()) {
    parent->raise();
    parent->activateWindow();
  }
  TLAccountBridge::service().setStatus(std::nullopt);
}

using Builder = std::function<QWidget*(std::function<void()> onDone)>;

// Builds the content first, since the panel's constructor needs it, and fills in the owner
// afterwards. Until then the owner is null and a completion does nothing. If a panel is already
// there the builder is not run, so the old content stays.
void present(QWidget* parent, const Builder& build) {
  BridgeState& s = state();
  if (s.panel) {
    s.panel->raise();
    s.panel->activateWindow();
    return;
  }
  AmbrelFont::loadFaces();
  // The panel this view belongs to: a late completion of this view never
  // dismisses a newer panel.
  auto owner = std::make_shared<QPointer<TLAccountPanel>>();
  QWidget* content = build([owner] {
    if (*owner && state().panel == *owner) dismissPanel(true);
  });
  auto* panel = new TLAccountPanel(
      parent ? parent->window() : nullptr, content,
      [content](int width) { return AmbrelViewParts::formHeight(content, width); }, [] { dismissPanel(true); },
      [owner] {
        if (*owner && state().panel == *owner) dismissPanel(false);
      });
  *owner = panel;
  s.panel = panel;
  // Placed before it is shown, so it appears at its final position.
  panel->place(true);
  QPointer<TLAccountPanel> weak = panel;
  s.refit = AmbrelObservation(TLAccountBridge::service(), [weak] {
    // Measured in a later turn of the main queue, not inside the notification; the panel may be
    // gone by then, hence the weak pointer.
    base::MainQueue::shared().async([weak] {
      if (weak) weak->refit();
    });
  });
  panel->show();
  panel->raise();
  panel->activateWindow();
}

}  // namespace

AmbrelAccount& TLAccountBridge::service() { return chosen ? *chosen : AmbrelAccount::shared(); }

void TLAccountBridge::useService(AmbrelAccount* service) {
  // The windows of the service served so far go with it: nothing keeps
  // observing a service that may be gone.
  BridgeState& s = state();
  // Closing either window clears the status of the current service. Both closings therefore come
  // before `chosen` changes, and while a window shows the old service must still be alive at this
  // call.
  dismissPanel(false);
  if (s.aboutWindow) s.aboutWindow->close();
  s.refit.cancel();
  s.aboutRefit.cancel();
  // Null goes back to the shared service.
  chosen = service;
}

void TLAccountBridge::configure() { service().configure_app_scheme(kApp, kScheme); }

bool TLAccountBridge::handleOpenURL(const std::string& url) {
  // An address can arrive before any window was presented, so the scheme is set here too.
  configure();
  return service().handleOpenURL(url);
}

bool TLAccountBridge::isSignedIn() { return service().isSignedIn(); }

bool TLAccountBridge::needsSignIn() { return service().needsSignIn(); }

bool TLAccountBridge::isShowing() { return !state().panel.isNull(); }

QWidget* TLAccountBridge::panel() { return state().panel; }

QWidget* TLAccountBridge::aboutWindow() { return state().aboutWindow; }

void TLAccountBridge::presentSignIn_on(QWidget* window) {
  configure();
  present(window, [](std::function<void()> done) { return new AmbrelSignInView(service(), std::move(done)); });
}

void TLAccountBridge::presentAccount_on(QWidget* window) {
  configure();
  present(window, [](std::function<void()> done) -> QWidget* {
    // Asked inside the builder, so the choice is made from the state at the moment a new panel is
    // really built.
    if (service().needsSignIn()) return new AmbrelSignInView(service(), std::move(done));
    return new AmbrelAccountView(service(), std::move(done));
  });
}

void TLAccountBridge::dismiss() { dismissPanel(true); }

void TLAccountBridge::presentAbout() {
  configure();
  BridgeState& s = state();
  if (s.aboutWindow) {
    s.aboutWindow->raise();
    s.aboutWindow->activateWindow();
    return;
  }
  AmbrelFont::loadFaces();
  // Deletion on close is deferred, so the pointer is cleared here by hand; otherwise
  // presentAbout() called right after a close would raise the window that is going away.
  auto* window = new TLAboutWindow([] {
    BridgeState& s = state();
    s.aboutWindow = nullptr;
    s.aboutRefit.cancel();
    // The status line belongs to the panel while one shows.
    if (!s.panel) service().setStatus(std::nullopt);
  });
  QPointer<QWidget> owner = window;
  auto done = [owner] {
    // Closes only the window this form was made for, as with the panel's owner above.
    if (owner && state().aboutWindow == owner) owner->close();
  };
  QWidget* form = service().needsSignIn() ? static_cast<QWidget*>(new AmbrelSignInView(service(), done))
                                          : new AmbrelAccountView(service(), done);
  auto* view = new TLAboutView(form, window);
  window->view = view;
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view);
  s.aboutWindow = window;
  QScreen* screen = QGuiApplication::primaryScreen();
  auto size = [view, screen] {
    return TLAboutView::aboutHeight(view->fittingHeight(TLAboutView::kWidth),
                                    screen ? std::optional<int>(screen->availableGeometry().height()) : std::nullopt);
  };
  window->setFixedWidth(TLAboutView::kWidth);
  // Sized before it is moved, because the centring below uses the window's own rectangle.
  window->resize(TLAboutView::kWidth, size());
  if (screen) window->move(screen->availableGeometry().center() - window->rect().center());
  QPointer<QWidget> weak = window;
  s.aboutRefit = AmbrelObservation(service(), [weak, view, size] {
    base::MainQueue::shared().async([weak, view, size] {
      // `view` is a bare pointer but a child of the window, so this one check covers both.
      if (!weak) return;
      // A difference of one pixel is ignored.
      const int h = size();
      // The top edge stays where it is.
      if (std::abs(h - weak->height()) > 1) weak->resize(TLAboutView::kWidth, h);
    });
  });
  window->show();
  window->raise();
  window->activateWindow();
}
