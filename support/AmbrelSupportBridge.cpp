/*
 * Builds the Support window on the first request and from then on only shows that same widget
 * again, so the static pointers are the state every call shares. A model and account given to
 * `useModel` replace the shared ones, but the view takes them while it is being built, so they
 * have to be set before the first `showWindow`.
 */
#include "support/AmbrelSupportBridge.h"

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "AmbrelAccount/AmbrelAccount.h"
#include "platform/app/KeyMonitor.h"
#include "support/AmbrelSupport.h"
#include "support/AmbrelSupportChatView.h"

namespace {

QWidget* gWindow = nullptr;  // made once, kept for the run
AmbrelSupport* gSupport = nullptr;
AmbrelAccount* gAccount = nullptr;
bool gInjected = false;

AmbrelSupport& model() { return gSupport ? *gSupport : AmbrelSupport::shared(); }

void bringForward(QWidget* window) {
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace

// Compares the characters at compile time, so renaming one identifier without the other stops the
// build.
static_assert(std::string_view(AmbrelSupportBridge::kWindowIdentifier) == app::kSupportWindowIdentifier);

void AmbrelSupportBridge::showWindow() {
  if (gWindow) return bringForward(gWindow);
  auto* window = new QWidget(nullptr, Qt::Window);
  window->setObjectName(kWindowIdentifier);
  window->setWindowTitle("Support");
  // Closing must not free the widget, or `gWindow` would dangle at the next call.
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  // With an injected model a null account stays null and does not fall back to the shared one.
  AmbrelAccount* account = gInjected ? gAccount : &AmbrelAccount::shared();
  auto* view = new AmbrelSupportChatView(model(), account, [] {
    if (gWindow) gWindow->close();
  });
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view);
  window->resize(440, 560);
  if (QScreen* screen = QApplication::primaryScreen())
    window->move(screen->availableGeometry().center() - window->rect().center());
  gWindow = window;
  bringForward(window);
}

QWidget* AmbrelSupportBridge::window() { return gWindow; }

void AmbrelSupportBridge::stop() {
  // Only a model that exists has anything to end.
  if (gSupport) gSupport->stop();
  else if (gWindow) AmbrelSupport::shared().stop();
}

void AmbrelSupportBridge::useModel(AmbrelSupport* support, AmbrelAccount* account) {
  gSupport = support;
  gAccount = account;
  gInjected = support != nullptr;
}
