/*
 * Builds the account service for this program, keeps its published state and tells observers about
 * changes. The constructor loads the signed-up flag and the stored sign-in, then subscribes to
 * activation. The setters call announce() before they store, so an observer that reads a getter
 * during the call still sees the old value. When the program becomes active, reloadSharedAccount()
 * reads the store again and publishes only a difference, which is how a sign-in changed by another
 * program shows up here.
 */
#include "AmbrelAccount/AmbrelAccount.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QWindow>
#include <algorithm>

#include "AmbrelAccount/AmbrelDirectUpdates.h"
#include "AmbrelAccount/AmbrelSettings.h"
#include "platform/base/Folders.h"
#include "platform/base/MainQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/HttpSession.h"
#include "platform/secure/SystemKeychain.h"

AmbrelAccountContext AmbrelAccountContext::standard() {
  AmbrelAccountContext c;
  // The items file stands where every program of the maker finds it; the
  // container file stays in this program's own folder.
  c.keychain = secure::makeSystemKeychain({AmbrelSettings::appGroup, AmbrelAccount::sharedGroup()},
                                          base::appendPathComponent(base::dataFolder(), "ambrelmusic/keychain"));
  c.defaults = &base::UserDefaults::standard();
  c.dataFolder = base::appendPathComponent(base::dataFolder(), "Tolvane");
  c.appVersion = AmbrelSettings::appVersion;
  c.buildVersion = AmbrelSettings::buildVersion;
  c.http = std::make_shared<net::HttpSession>();
  c.center = &base::NotificationCenter::defaultCenter();
  c.startUpdates = &AmbrelDirectUpdates::start;
  c.openBrowser = [](const std::string& url) {
    // Strict parsing leaves a malformed address invalid instead of repairing it, and openUrl()
    // then returns false, which the caller sees as a browser that could not be started.
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
  };
  c.raiseWindow = [] {
    // Qt reports no focus window while another program has the focus, the usual case after a
    // browser sign-in. The first visible top-level window of plain type then stands in, which
    // passes over dialogs, popups and tooltips.
    QWindow* window = QGuiApplication::focusWindow();
    if (!window) {
      for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible() && w->type() == Qt::Window) {
          window = w;
          break;
        }
    }
    if (!window) return;
    window->raise();
    window->requestActivate();
  };
  return c;
}

AmbrelAccount& AmbrelAccount::shared() {
  // Lives to the end of the process: network completions may still be queued at exit.
  static AmbrelAccount* instance = new AmbrelAccount(AmbrelAccountContext::standard());
  return *instance;
}

AmbrelAccount::AmbrelAccount(AmbrelAccountContext context) : context_(std::move(context)) {
  // Both values go straight into the fields, since nobody can have registered an observer yet. The
  // defaults pointer must be set, whereas a null center is accepted and only means that activation
  // triggers no reload.
  signedUpWithoutAccount_ = context_.defaults->boolean(signedUpKey);
  account_ = readKeychain();
  observeActivation();
}

AmbrelAccount::~AmbrelAccount() {
  // A token of 0 means that observeActivation() registered nothing.
  if (context_.center && activationToken_) context_.center->removeObserver(activationToken_);
}

std::string AmbrelAccount::baseURL() { return AmbrelSettings::baseURL; }
std::string AmbrelAccount::fallbackPrivacyURL() { return AmbrelSettings::fallbackPrivacyURL; }
std::string AmbrelAccount::sharedGroup() { return std::string(AmbrelSettings::teamId) + ".com.ambrelmusic.account"; }

void AmbrelAccount::observeActivation() {
  if (!context_.center) return;
  // A notification may still be queued when the service is destroyed. The handler holds only a
  // weak reference to alive_, so its lock fails from then on and it does not touch the dead
  // object.
  std::weak_ptr<bool> alive = alive_;
  activationToken_ = context_.center->addObserver(kApplicationDidBecomeActiveNotification, &base::MainQueue::shared(),
                                                  [this, alive](const base::Notification&) {
                                                    if (alive.lock()) reloadSharedAccount();
                                                  });
}

void AmbrelAccount::announce(Property property) {
  // A copy: an observer may add or remove observers.
  const auto observers = observers_;
  // The copied shared pointers keep a callback alive even if it removes itself while it runs. An
  // observer removed during the round is still called in it, and one added waits for the next
  // change.
  for (const auto& [token, observer] : observers) (*observer)(property);
}

AmbrelAccount::ObserverToken AmbrelAccount::addWillChangeObserver(Observer observer) {
  // Numbers start at 1 and are not reused, so removing an old token twice cannot take away a later
  // observer.
  const ObserverToken token = nextObserver_++;
  observers_.emplace_back(token, std::make_shared<Observer>(std::move(observer)));
  return token;
}

void AmbrelAccount::removeWillChangeObserver(ObserverToken token) {
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(), [token](const auto& o) { return o.first == token; }),
                   observers_.end());
}

void AmbrelAccount::setAccount(std::optional<AmbrelAccountInfo> value) {
  announce(Property::account);
  account_ = std::move(value);
}

void AmbrelAccount::setSignedUpWithoutAccount(bool value) {
  announce(Property::signedUpWithoutAccount);
  signedUpWithoutAccount_ = value;
}

void AmbrelAccount::setConfig(std::optional<AmbrelConfig> value) {
  announce(Property::config);
  config_ = std::move(value);
}

void AmbrelAccount::setBusy(std::optional<Busy> value) {
  announce(Property::busy);
  busy_ = value;
}

void AmbrelAccount::setStatus(std::optional<Status> value) {
  announce(Property::status);
  status_ = std::move(value);
}

void AmbrelAccount::setDeleteError(std::optional<std::string> value) {
  announce(Property::deleteError);
  deleteError_ = std::move(value);
}

void AmbrelAccount::setSheetRequested(bool value) {
  announce(Property::sheetRequested);
  sheetRequested_ = value;
}

void AmbrelAccount::configure_app_scheme(const std::string& app, const std::string& scheme) {
  app_ = app;
  scheme_ = scheme;
  if (context_.startUpdates) context_.startUpdates();
}

std::string AmbrelAccount::appVersion() const { return context_.appVersion.empty() ? "1.0" : context_.appVersion; }

void AmbrelAccount::reloadSharedAccount() {
  // Swapping the account under a running operation would change the record it works on. A skipped
  // reload is not queued; the next activation tries again.
  if (busy_ || browserReturnPending_) return;
  std::optional<AmbrelAccountInfo> stored = readKeychain();
  // The setter announces equal values too, so this comparison is what keeps an ordinary return to
  // the program silent. Two empty values are equal as well, while a record gone from the store is
  // published as signed out.
  if (stored == account_) return;
  setAccount(std::move(stored));
}
