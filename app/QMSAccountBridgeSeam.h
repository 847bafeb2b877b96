#pragma once
// The shell's account part over the account bridge: configuration, the
// sign-in question, the program's "tolvane:" addresses, the account panel and
// the About window. Header-only, so that the program links it with the
// account views and tests with their test build.

#include "AmbrelAccount/AmbrelDirectUpdates.h"
#include "AmbrelAccount/TLAccountBridge.h"
#include "ui/documents/QMSShellSeams.h"

class QMSAccountBridgeSeam : public QMSAccountSeam {
 public:
  void configure() override { TLAccountBridge::configure(); }
  bool handleOpenURL(const std::string& url) override { return TLAccountBridge::handleOpenURL(url); }
  bool needsSignIn() override { return TLAccountBridge::needsSignIn(); }
  bool isShowing() override { return TLAccountBridge::isShowing(); }
  void presentSignIn_on(QWidget* window) override { TLAccountBridge::presentSignIn_on(window); }
  void presentAccount_on(QWidget* window) override { TLAccountBridge::presentAccount_on(window); }
  void presentAbout() override { TLAccountBridge::presentAbout(); }
  bool updatesPluginRunning() override {
    return AmbrelDirectUpdates::outcome() == AmbrelDirectUpdates::Outcome::started;
  }
};
