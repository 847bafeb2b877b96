// The account as a user reaches it: the document window's Account menu item
// opens the panel over the window, an emailed code signs in against the local
// account server, the keychain holds the sign-in, and the account view, opened
// from the menu again, signs out and the keychain lets it go.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "AmbrelAccount/TLAccountBridge.h"
#include "AmbrelAccount/views/AmbrelAccountView.h"
#include "AmbrelAccount/views/AmbrelControls.h"
#include "AmbrelAccount/views/AmbrelSignInView.h"
#include "AmbrelAccount/views/TLAccountPanel.h"
#include "app/AppDelegate.h"
#include "app/QMSAccountBridgeSeam.h"
#include "app/QMSApplication.h"
#include "app/QMSMainMenu.h"
#include "platform/app/Document.h"
#include "platform/app/DocumentController.h"
#include "tests/AccountServer/AccountTestServer.h"
#include "tests/AmbrelAccount/AccountTestSupport.h"
#include "tests/support/QtSpin.h"

namespace {

using namespace accounttest;
using testsupport::AccountTestServer;
using testsupport::ScriptedAnswer;
using testsupport::spinUntil;

// Looks for the email inside the raw stored data of the "account" items, so it checks the store
// itself and not what the service believes.
bool holdsSignIn(const secure::MemoryKeychainStore& store) {
  for (const auto& item : store.items())
    if (item.account == "account" && item.data.find("ada@example.test") != std::string::npos) return true;
  return false;
}

// Walks the whole path in one test, because each step needs the state the last one left: menu,
// email, code, signed in, menu again, signed out. Locals are destroyed in reverse order, so the
// application and the server outlive the account, and the account outlives the delegate.
TEST(AccountMenuSignInTest, SignInWithAnEmailCodeFromTheMenuAndSignOutAgain) {
  // Lets the test run without a display, while a platform chosen by the caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt keeps referring to `argc` and `argv` for as long as the application lives, so they are
  // static and not temporaries.
  static int argc = 1;
  static char name[] = "tolvane-test";
  static char* argv[] = {name, nullptr};
  QMSApplication application(argc, argv);

  AccountTestServer server{kHost};
  auto store = std::make_shared<secure::MemoryKeychainStore>();
  TestApp own = makeApp(store, "tolvane");
  AmbrelAccount account(own.context());
  // The panel works on this account, so the bridge must have it before any menu action opens the
  // panel.
  TLAccountBridge::useService(&account);

  QMSShellSeams seams = QMSShellSeams::notBuiltYet();
  // Only the account seam is replaced by the real bridge; the other seams stay as `notBuiltYet`
  // gives them.
  seams.account = std::make_shared<QMSAccountBridgeSeam>();
  AppDelegate delegate(seams);
  QMSLoadMainInterface(application, delegate);
  application.documentController().newDocument();
  ASSERT_TRUE(spinUntil([&] { return delegate.tl_document_window() != nullptr; }));
  TLAccountBridge::dismiss();  // a launch check may have offered it already

  ASSERT_TRUE(delegate.performAction("qms_welcome_out", nullptr));
  // The cast is unchecked, so it relies on the bridge's panel being a `TLAccountPanel`. The
  // content below is cast with a check, since which view it holds is what the test asks.
  auto* panel = static_cast<TLAccountPanel*>(TLAccountBridge::panel());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->parentWindow(), delegate.tl_document_window());
  auto* signIn = dynamic_cast<AmbrelSignInView*>(panel->content());
  ASSERT_NE(signIn, nullptr) << "nobody is signed in: the sign-in form";

  signIn->emailField()->setText("ada@example.test");
  signIn->sendButton()->click();
  // Nothing is scripted yet, so the server's default answer carries the form to the code step.
  ASSERT_TRUE(spinUntil([&] { return signIn->codeStep() == AmbrelSignInView::CodeStep::code; }));
  // Scripted before the code is entered, so the answer is waiting when the request arrives. The
  // tokens pass through `secret`, which puts them on the list for the log audit.
  server.script("POST", "account/signin/email/verify",
                ScriptedAnswer::json(200, R"({"ok":true,"manageUrl":"https://ambrelmusic.com/account/",)"
                                          R"("account":{"id":"u1","name":"Ada","email":"ada@example.test"},)"
                                          R"("session":{"accessToken":")" + secret("at-menu-1") +
                                          R"(","refreshToken":")" + secret("rt-menu-1") + R"(","expiresIn":3600}})"));
  signIn->codeField()->setText(QString::fromStdString(secret("482913")));
  // Return in the field submits the code; no button is clicked here.
  QTest::keyClick(signIn->codeField(), Qt::Key_Return);
  ASSERT_TRUE(spinUntil([&] { return account.isSignedIn(); }));
  EXPECT_TRUE(holdsSignIn(*store)) << "the keychain holds the sign-in";
  EXPECT_EQ(account.status()->text, "You are signed in as Ada.");
  // The panel closes itself a moment after the welcome line.
  ASSERT_TRUE(spinUntil([] { return !TLAccountBridge::isShowing(); }, std::chrono::seconds(5)));

  ASSERT_TRUE(delegate.performAction("qms_welcome_out", nullptr));
  // Fetched again, because the pointer from the first opening may no longer be valid once that
  // panel has closed.
  panel = static_cast<TLAccountPanel*>(TLAccountBridge::panel());
  ASSERT_NE(panel, nullptr);
  auto* view = dynamic_cast<AmbrelAccountView*>(panel->content());
  ASSERT_NE(view, nullptr) << "signed in: the account view";
  view->signOutButton()->click();
  // Checked without spinning: signing out must clear both the account and the keychain before the
  // click returns. Only the change of view below is given time.
  EXPECT_FALSE(account.isSignedIn());
  EXPECT_FALSE(holdsSignIn(*store));
  ASSERT_TRUE(spinUntil([&] { return view->signInView() != nullptr; }));
  EXPECT_TRUE(TLAccountBridge::isShowing()) << "signing out leaves the panel open, as the sign-in form";

  TLAccountBridge::dismiss();
  // The panel goes before the service it observes.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (app::Document* d : application.documentController().documents()) application.documentController().closeDocument(d);
  // The bridge must let go of the account before this function ends and destroys it.
  TLAccountBridge::useService(nullptr);
}

}  // namespace
