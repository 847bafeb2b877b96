#pragma once
// The account views over a service of their own that talks to the local
// account server, in an application whose event loop drains the main queue.
// Pictures are kept in TOLVANE_SCREENSHOT_DIR when it is set.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <memory>
#include <string>

#include "AmbrelAccount/TLAccountBridge.h"
#include "AmbrelAccount/views/AmbrelViewSettings.h"
#include "tests/AccountServer/AccountTestServer.h"
#include "tests/AmbrelAccount/AccountTestSupport.h"
#include "tests/support/KeyEvents.h"
#include "tests/support/QtSpin.h"

namespace viewtest {

inline const std::string kSignedIn =
    R"({"ok":true,"manageUrl":"https://account.ambrelmusic.com/manage","account":{"id":"u1","name":"Ada Lind","email":"ada@example.test"},"session":{"accessToken":"at-1","refreshToken":"rt-1","expiresIn":3600}})";

// Offscreen, also under Xvfb: the panel and About take the keyboard focus as
// they open, which would take it from the other tests sharing the X server.
inline void application() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  testsupport::keyTestApplication();
}

class AccountViewTest : public ::testing::Test {
 protected:
  AccountViewTest() {
    application();
    account.configure_app_scheme("tolvane", "tolvane");
    AmbrelViewSettings::useDefaults(own.defaults.get());
    TLAccountBridge::useService(&account);
  }
  ~AccountViewTest() override {
    TLAccountBridge::dismiss();
    if (QWidget* about = TLAccountBridge::aboutWindow()) about->close();
    testsupport::spinUntil([] { return false; }, std::chrono::milliseconds(20));
    // The windows go before the service they observe.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TLAccountBridge::useService(nullptr);
    AmbrelViewSettings::useDefaults(nullptr);
  }

  bool spin(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return testsupport::spinUntil(done, timeout);
  }
  void settle() { spin([] { return false; }, std::chrono::milliseconds(150)); }
  void signIn() {
    server.script("POST", "account/signin/email/verify", testsupport::ScriptedAnswer::json(200, kSignedIn));
    std::optional<bool> ok;
    account.verifyEmailSignIn_email_code("ada@example.test", accounttest::secret("123456"), [&](bool r) { ok = r; });
    ASSERT_TRUE(spin([&] { return ok.has_value(); }));
    ASSERT_TRUE(account.isSignedIn());
  }

  QImage grab(QWidget* window, const char* name) {
    spin([&] { return window->isVisible(); });
    settle();
    QImage image = window->grab().toImage();
    if (const char* dir = getenv("TOLVANE_SCREENSHOT_DIR")) image.save(QString(dir) + "/" + name + ".png");
    return image;
  }

  testsupport::AccountTestServer server{accounttest::kHost};
  std::shared_ptr<secure::MemoryKeychainStore> store = std::make_shared<secure::MemoryKeychainStore>();
  accounttest::TestApp own = accounttest::makeApp(store, "tolvane");
  AmbrelAccount account{own.context()};
};

}  // namespace viewtest
