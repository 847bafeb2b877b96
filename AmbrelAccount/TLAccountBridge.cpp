/*
 * Forwards the application's account calls to one service, the shared account unless useService()
 * has named another. Calls look the service up afresh, so a switch takes effect at the next one.
 */
#include "AmbrelAccount/TLAccountBridge.h"

#include "AmbrelAccount/AmbrelAccount.h"

namespace {
// Not owned: a named service must outlive its use here.
AmbrelAccount* chosen = nullptr;
}

AmbrelAccount& TLAccountBridge::service() { return chosen ? *chosen : AmbrelAccount::shared(); }

void TLAccountBridge::useService(AmbrelAccount* service) { chosen = service; }

void TLAccountBridge::configure() { service().configure_app_scheme(kApp, kScheme); }

bool TLAccountBridge::handleOpenURL(const std::string& url) {
  configure();
  return service().handleOpenURL(url);
}

bool TLAccountBridge::isSignedIn() { return service().isSignedIn(); }

bool TLAccountBridge::needsSignIn() { return service().needsSignIn(); }

// The panel comes with the account views; until then it never shows.
bool TLAccountBridge::isShowing() { return false; }
