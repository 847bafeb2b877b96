#pragma once
// The shell's account part over the account bridge: configuration, the
// sign-in question and the program's "tolvane:" addresses reach the account
// service. The account panel and the About window come with the account views;
// until then presenting them only configures, and the part says it is not
// fully built. Header-only, so that the program links it with the account
// service and tests with the service's test build.

#include "AmbrelAccount/TLAccountBridge.h"
#include "app/shell/QMSShellSeams.h"

class QMSAccountBridgeSeam : public QMSAccountSeam {
 public:
  bool qms_is_built() const override { return false; }
  void configure() override { TLAccountBridge::configure(); }
  bool handleOpenURL(const std::string& url) override { return TLAccountBridge::handleOpenURL(url); }
  bool needsSignIn() override { return TLAccountBridge::needsSignIn(); }
  bool isShowing() override { return TLAccountBridge::isShowing(); }
  void presentSignIn_on(QWidget*) override { TLAccountBridge::configure(); }
  void presentAccount_on(QWidget*) override { TLAccountBridge::configure(); }
  void presentAbout() override { TLAccountBridge::configure(); }
};
