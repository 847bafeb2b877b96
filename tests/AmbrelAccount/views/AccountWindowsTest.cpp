/*
 * Drives the account windows the way a user does and checks what they show and send. The first two
 * tests call static functions; the others build on viewtest::AccountViewTest and share its server,
 * account, spin and settle. A click or key leads to a request, its answer changes the account, and
 * the views follow through the event loop, so a test acts, spins until the change is there, and
 * then looks. SignInViewTest and AccountViewStatesTest make their views directly, while the bridge
 * tests go through the static TLAccountBridge, which holds one panel and one About window.
 */
#include <QMessageBox>
#include <QTest>

#include "AmbrelAccount/views/AmbrelAccountView.h"
#include "AmbrelAccount/views/AmbrelAppInfo.h"
#include "AmbrelAccount/views/AmbrelPalette.h"
#include "AmbrelAccount/views/AmbrelControls.h"
#include "AmbrelAccount/views/AmbrelLabel.h"
#include "AmbrelAccount/views/AmbrelSignInView.h"
#include "AmbrelAccount/views/AmbrelURLOpener.h"
#include "AmbrelAccount/views/AmbrelWidgets.h"
#include "AmbrelAccount/views/TLAboutView.h"
#include "AmbrelAccount/views/TLAccountPanel.h"
#include "platform/app/QtKeyMonitor.h"
#include "tests/AmbrelAccount/views/ViewTestSupport.h"

namespace {

using testsupport::ScriptedAnswer;
using Step = AmbrelSignInView::CodeStep;
constexpr char kStart[] = "account/signin/email/start";
constexpr char kVerify[] = "account/signin/email/verify";

TEST(AmbrelSignInFormTest, CodeFieldKeepsTheFirstSixAsciiDigits) {
  // Only 0 to 9 pass, up to six of them; other characters are skipped and do not end the reading.
  // The digit with an accent goes as a whole, since keeping its 1 would change what was typed. Two
  // literals are split after an escape because "\x81" followed directly by "23" would be read as
  // one longer hex escape.
  const struct {
    const char* typed;
    const char* kept;
  } cases[] = {{"12-34 ab56", "123456"},
               {"1234567", "123456"},
               {"\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93", ""},  // full-width digits
               {"1\xcc\x81" "23", "23"},                        // a digit with a combining accent
               {"\xd9\xa1\xd9\xa2" "9", "9"},                    // Arabic-Indic digits
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(AmbrelSignInView::digitsOnly(QString::fromUtf8(c.typed)), c.kept) << c.typed;
}

TEST(AccountPanelPlacementTest, HeightAndPlacementFollowTheRoom) {
  const QRect screen(0, 0, 1280, 800);
  // The height is the fitting one, cut to the room and never below 320. Under a parent at 600 the
  // room is 800 - 600 - 12 = 188, so the floor wins. Without a parent 40 is kept free: 800 - 40 =
  // 760, or 768 - 40 = 728 when no screen is known.
  const struct {
    int fit;
    std::optional<int> parentTop;
    std::optional<QRect> area;
    int height;
  } heights[] = {
      {700, 100, screen, 688},   // room under the parent's top, 12 spare
      {400, 100, screen, 400},
      {0, 100, screen, 560},     // no fitting height yet
      {700, 600, screen, 320},   // little room: still 320
      {900, std::nullopt, screen, 760},
      {900, std::nullopt, std::nullopt, 728},  // no screen: 1024 x 768
  };
  for (const auto& c : heights)
    EXPECT_EQ(TLAccountPanel::fittedHeight(c.fit, c.parentTop, c.area), c.height) << c.fit;

  // Centred over the parent's content, its top on the content's top; x whole.
  EXPECT_EQ(TLAccountPanel::placement(500, QRect(101, 50, 1081, 600), true, {}, screen), QRect(412, 50, 460, 500));
  // Halves round up: 100 + (1081 - 460) / 2 is 410.5 and gives 411, and the parent at 101 above
  // gives 411.5 and so 412. The flag differs between the two calls, yet with a parent the panel is
  // centred either way.
  EXPECT_EQ(TLAccountPanel::placement(500, QRect(100, 50, 1081, 600), false, {}, screen).x(), 411);
  // On its own: centred on the screen at first, then keeping its top-left corner.
  EXPECT_EQ(TLAccountPanel::placement(400, std::nullopt, false, {}, screen), QRect(410, 200, 460, 400));
  // Only the height follows the new fit. The first placement above came from (1280 - 460) / 2 =
  // 410 and (800 - 400) / 2 = 200; centring again would pull the panel from where the user has
  // moved it.
  EXPECT_EQ(TLAccountPanel::placement(300, std::nullopt, true, QRect(5, 6, 460, 400), screen), QRect(5, 6, 460, 300));
  // A difference of one is let pass in both directions, and two is the first that counts.
  EXPECT_FALSE(TLAccountPanel::needsRefit(501, 500));
  EXPECT_FALSE(TLAccountPanel::needsRefit(499, 500));
  EXPECT_TRUE(TLAccountPanel::needsRefit(502, 500));

  // The same pattern with other numbers: 640 while no fitting height is known, 728 without a given
  // room, the fitting height where there is room for it, and 320 as the floor when only 300 is
  // available.
  EXPECT_EQ(TLAboutView::aboutHeight(0, std::nullopt), 640);
  EXPECT_EQ(TLAboutView::aboutHeight(900, std::nullopt), 728);
  EXPECT_EQ(TLAboutView::aboutHeight(500, 1000), 500);
  EXPECT_EQ(TLAboutView::aboutHeight(900, 300), 320);
}

// Starts each test with a shown sign-in view that has already asked for its configuration. done
// counts how often the view asked its host to close.
class SignInViewTest : public viewtest::AccountViewTest {
 protected:
  void SetUp() override {
    view = std::make_unique<AmbrelSignInView>(account, [this] { ++done; });
    view->resize(460, 700);
    view->show();
    // The first request has to be over before a test begins. sendCode compares request counts, and
    // a late configuration request would pass there for the sending of a code.
    ASSERT_TRUE(spin([&] { return !server.requests().empty(); })) << "the view asks for the configuration";
    settle();
  }
  // What the form shows under the providers.
  std::string shown() {
    // Joins the names of the visible parts in the fixed order of the calls below, so the expected
    // texts must keep that order. signInButton is not among them; a test that cares about it has
    // to ask the button itself.
    std::string s;
    auto add = [&](bool on, const char* name) {
      if (on) s += std::string(s.empty() ? "" : " ") + name;
    };
    // isVisibleTo tells whether the part would show together with the view, so the result does not
    // depend on the window system having mapped the window.
    add(view->appleButton()->isVisibleTo(view.get()), "apple");
    add(view->googleButton()->isVisibleTo(view.get()), "google");
    add(view->emailLink()->isVisibleTo(view.get()), "link");
    add(view->emailField()->isVisibleTo(view.get()), "email");
    add(view->sendButton()->isVisibleTo(view.get()), "send");
    add(view->codeField()->isVisibleTo(view.get()), "code");
    add(view->hint()->isVisibleTo(view.get()), "hint");
    add(view->resendButton()->isVisibleTo(view.get()), "resend");
    add(view->cancelButton()->isVisibleTo(view.get()), "cancel");
    add(view->statusLine()->isVisibleTo(view.get()), "status");
    return s;
  }
  // Sets the text in one step and not key by key. QLineEdit then emits textChanged but not
  // textEdited, so the view's reactions tested here have to hang on the former.
  void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->setText(text);
  }
  bool sendCode(const QString& address) {
    type(view->emailField(), address);
    // Both halves of the condition below are needed. Right after the key press the account may not
    // be busy yet, and only the grown count shows that a request was really made.
    const std::size_t before = server.requests().size();
    QTest::keyClick(view->emailField(), Qt::Key_Return);
    return spin([&] { return server.requests().size() > before && !account.busy(); });
  }

  std::unique_ptr<AmbrelSignInView> view;
  int done = 0;
};

TEST_F(SignInViewTest, StepsFollowTheEmailCodeFlow) {
  // No provider configured: the email row at once.
  EXPECT_EQ(shown(), "email send");
  ASSERT_TRUE(sendCode("  ada@example.test \n"));
  // The address was typed with spaces and a line end around it. The field and the hint both show
  // it trimmed, so the user sees the address that the code belongs to.
  EXPECT_EQ(view->codeStep(), Step::code);
  EXPECT_EQ(view->emailField()->text(), "ada@example.test");
  EXPECT_EQ(shown(), "email code hint resend cancel");
  EXPECT_EQ(view->hint()->text(), "Enter the 6-digit code sent to ada@example.test.");
  EXPECT_EQ(view->focusWidget(), view->codeField());

  // Another address goes back to the email step; the old one does not return.
  type(view->emailField(), "ada@example.tes");
  // One changed character is enough to leave the code step, as the code was sent to the other
  // address. Typing the first address again does not bring the step back; a new code has to be
  // sent.
  EXPECT_EQ(view->codeStep(), Step::email);
  EXPECT_EQ(shown(), "email send hint cancel");
  type(view->emailField(), "ada@example.test");
  EXPECT_EQ(view->codeStep(), Step::email);

  view->cancelButton()->click();
  // The row looks the same as in the email step, less hint and cancel, so the step is checked as
  // well as the visible parts.
  EXPECT_EQ(view->codeStep(), Step::off);
  EXPECT_EQ(shown(), "email send");
}

TEST_F(SignInViewTest, ProvidersReplaceTheEmailRowUntilEmailIsChosen) {
  // Changes the default answer, since SetUp has already made one view that asked for the
  // configuration. The change must come before the second view, which asks again.
  server.setDefault("GET", "config", ScriptedAnswer::json(200, R"({"webMethods":{"google":true}})"));
  view = std::make_unique<AmbrelSignInView>(account, [this] { ++done; });
  view->resize(460, 700);
  view->show();
  ASSERT_TRUE(spin([&] { return account.googleAvailable(); }));
  settle();
  EXPECT_EQ(shown(), "google link");
  view->emailLink()->click();
  EXPECT_EQ(shown(), "google email send hint cancel");
  EXPECT_TRUE(view->emailChosen());
  view->cancelButton()->click();
  // With a provider on offer, cancelling folds the email row back behind its link. Without one, as
  // in the test before, the row stays.
  EXPECT_EQ(shown(), "google link");
}

TEST_F(SignInViewTest, ResendTellsWhereTheCodeWentAndAWrongCodeIsCleared) {
  ASSERT_TRUE(sendCode("ada@example.test"));
  view->resendButton()->click();
  ASSERT_TRUE(spin([&] { return account.status().has_value(); }));
  settle();
  EXPECT_EQ(view->statusLine()->text(), "A new code is on its way to ada@example.test.");
  // The colour is what tells a notice from an error, both of which use this one line.
  EXPECT_EQ(view->statusLine()->palette().color(QPalette::WindowText), AmbrelPalette::primary());

  // The refusal comes with status 200. The view must go by the body's "ok" and "error" and not by
  // the HTTP status.
  server.script("POST", kVerify, ScriptedAnswer::json(200, R"({"ok":false,"error":"invalid_code"})"));
  type(view->codeField(), "12ab3456");
  EXPECT_EQ(view->codeField()->text(), "123456");
  QTest::keyClick(view->codeField(), Qt::Key_Return);
  // Waiting for any status would not do, because the notice about the new code may still be there
  // and would end the wait at once.
  ASSERT_TRUE(spin([&] { return account.status() && account.status()->isError; }));
  settle();
  // The field is emptied but the step stays, so the user can type the code again without asking
  // for another.
  EXPECT_EQ(view->codeField()->text(), "");
  EXPECT_EQ(view->codeStep(), Step::code);
  EXPECT_EQ(view->statusLine()->palette().color(QPalette::WindowText), AmbrelPalette::red());
  EXPECT_EQ(done, 0);
}

TEST_F(SignInViewTest, BusyDisablesTheActionsAndASignInClosesTheHostAfterASecond) {
  ASSERT_TRUE(sendCode("ada@example.test"));
  ScriptedAnswer slow = ScriptedAnswer::json(200, viewtest::kSignedIn);
  // Holds the answer back long enough to look at the view while the request is under way.
  slow.delay = std::chrono::milliseconds(400);
  server.script("POST", kVerify, slow);
  type(view->codeField(), "123456");
  view->signInButton()->click();
  ASSERT_TRUE(spin([&] { return account.busy().has_value(); }));
  settle();
  EXPECT_TRUE(view->signInButton()->busy());
  EXPECT_FALSE(view->signInButton()->isEnabled());
  EXPECT_FALSE(view->resendButton()->isEnabled());
  // Cancel stays usable on purpose, so a slow server cannot hold the user in the form.
  EXPECT_TRUE(view->cancelButton()->isEnabled());
  // Return while busy does nothing.
  const std::size_t before = server.requests().size();
  QTest::keyClick(view->codeField(), Qt::Key_Return);
  ASSERT_TRUE(spin([&] { return account.isSignedIn(); }));
  // The count was taken while the sign-in was running. A second verification started by the Return
  // key would make it larger.
  EXPECT_EQ(server.requests().size(), before);
  settle();
  EXPECT_FALSE(view->signInButton()->busy());
  EXPECT_EQ(done, 0) << "the welcome line shows first";
  // The close comes on a timer after the sign-in, so this must be a wait; three seconds leave room
  // for the delay of about one.
  EXPECT_TRUE(spin([&] { return done == 1; }, std::chrono::seconds(3)));
}

class AccountViewStatesTest : public viewtest::AccountViewTest {
 protected:
  // The handler is shared by the whole class AmbrelURLOpener and captures this fixture. It keeps
  // addresses from going to a real browser, and the destructor takes it out again so that no call
  // reaches a fixture that is gone.
  AccountViewStatesTest() { AmbrelURLOpener::setHandler([this](const std::string& u) { opened.push_back(u); }); }
  ~AccountViewStatesTest() override { AmbrelURLOpener::setHandler(nullptr); }
  std::vector<std::string> opened;
};

TEST_F(AccountViewStatesTest, TheViewFollowsTheSignInAndSignOut) {
  int done = 0;
  AmbrelAccountView view(account, [&] { ++done; });
  view.resize(460, 700);
  view.show();
  EXPECT_EQ(view.state(), AmbrelAccountView::State::signedOut);
  ASSERT_NE(view.signInView(), nullptr);
  signIn();
  ASSERT_TRUE(spin([&] { return view.state() == AmbrelAccountView::State::signedIn; }));
  settle();
  // The sign-in form exists only in the signed-out state, so a pointer to it must not be kept over
  // a change of state.
  EXPECT_EQ(view.signInView(), nullptr);
  EXPECT_EQ(view.nameLine()->text(), "Ada Lind");
  EXPECT_EQ(view.emailLine()->text(), "ada@example.test");
  EXPECT_TRUE(view.manageButton()->isVisibleTo(&view));
  view.manageButton()->click();
  // Comparing the whole list also shows that one click opens the address once.
  EXPECT_EQ(opened, std::vector<std::string>{"https://account.ambrelmusic.com/manage"});

  view.signOutButton()->click();
  ASSERT_TRUE(spin([&] { return view.state() == AmbrelAccountView::State::signedOut; }));
  EXPECT_NE(view.signInView(), nullptr);
  // Signing in and out changes the content of the view but does not close its host; of the steps
  // in this test only the Done button does that.
  EXPECT_EQ(done, 0);

  // Nobody is signed in at this point, which is what turns the mark into the newsOnly state.
  account.setSignedUpWithoutAccount(true);
  ASSERT_TRUE(spin([&] { return view.state() == AmbrelAccountView::State::newsOnly; }));
  settle();
  EXPECT_FALSE(view.deleteButton()->isVisibleTo(&view));
  EXPECT_TRUE(view.signOutButton()->isVisibleTo(&view));
  view.doneButton()->click();
  EXPECT_EQ(done, 1);
}

TEST_F(AccountViewStatesTest, ManageAccountShowsOnlyForAnHttpsAddress) {
  signIn();
  for (const auto& [url, shows] : {std::pair{"https://m.example/a", true}, {"http://m.example/a", false},
                                   {"", false}, {"not a url", false}, {"HTTPS://m.example/", false}}) {
    SCOPED_TRACE(url);
    AmbrelAccountInfo record = *account.account();
    record.manageUrl = url;
    account.setAccount(record);
    // A new view for each address checks what it shows from the start. It is never shown itself,
    // which isVisibleTo allows for.
    AmbrelAccountView view(account, [] {});
    EXPECT_EQ(view.manageButton()->isVisibleTo(&view), shows);
  }
}

TEST_F(AccountViewStatesTest, DeletionAsksFirstAndCancelLeavesTheErrorCleared) {
  signIn();
  AmbrelAccountView view(account, [] {});
  view.show();
  // An error from an earlier try is put up first, so that the test can see it go as soon as the
  // question opens, before any answer is given.
  account.setDeleteError(std::string("It did not work."));
  ASSERT_TRUE(spin([&] { return view.errorLine()->isVisibleTo(&view); }));
  view.deleteButton()->click();
  ASSERT_NE(view.confirmation(), nullptr);
  EXPECT_EQ(view.confirmation()->windowModality(), Qt::WindowModal);
  ASSERT_TRUE(spin([&] { return !view.errorLine()->isVisibleTo(&view); }));
  // Presses Cancel as a user would, and falls back to reject() if the box has no such button.
  // Either way the question ends without consent.
  view.confirmation()->button(QMessageBox::Cancel) ? view.confirmation()->button(QMessageBox::Cancel)->click()
                                                   : view.confirmation()->reject();
  // The pointer is cleared once the box is finished, possibly only in a later turn of the event
  // loop, hence the wait.
  ASSERT_TRUE(spin([&] { return view.confirmation() == nullptr; }));
  settle();
  EXPECT_FALSE(view.errorLine()->isVisibleTo(&view));
  EXPECT_TRUE(account.isSignedIn());
  // A deletion would have been a second request.
  EXPECT_EQ(server.requests().size(), 1u) << "no deletion was sent";
}

class AccountBridgeTest : public viewtest::AccountViewTest {
 protected:
  // Gives the panel a parent window of known size. Each call replaces the window before it, and
  // the fixture owns the result, so callers must not delete it.
  QWidget* documentWindow() {
    window = std::make_unique<QWidget>();
    window->resize(900, 620);
    window->move(60, 40);
    window->show();
    spin([&] { return window->isVisible(); });
    return window.get();
  }
  std::unique_ptr<QWidget> window;
};

TEST_F(AccountBridgeTest, OnePanelAtATimeOverItsWindow) {
  EXPECT_FALSE(TLAccountBridge::isShowing());
  TLAccountBridge::presentSignIn_on(documentWindow());
  ASSERT_TRUE(TLAccountBridge::isShowing());
  QWidget* panel = TLAccountBridge::panel();
  EXPECT_EQ(panel->objectName(), "AmbrelZezevAccount");
  EXPECT_EQ(panel->width(), 460);
  ASSERT_TRUE(spin([&] { return panel->isVisible(); }));
  // Built from the mapped origin and size() because both leave out the window frame; the panel
  // lines up with the content and not with the title bar.
  const QRect content(window->mapToGlobal(QPoint(0, 0)), window->size());
  EXPECT_EQ(panel->geometry().top(), content.top());
  // QRect::center() works in whole numbers, so the two centres may differ by one even when the
  // panel is placed correctly.
  EXPECT_LE(std::abs(panel->geometry().center().x() - content.center().x()), 1);

  // Presenting the account now brings the same sign-in panel forward.
  signIn();
  TLAccountBridge::presentAccount_on(nullptr);
  // An open panel is reused whatever was asked for. Its content is still the sign-in form although
  // the account is now signed in; the kind of view is chosen only when a panel is built.
  EXPECT_EQ(TLAccountBridge::panel(), panel);
  EXPECT_NE(dynamic_cast<AmbrelSignInView*>(static_cast<TLAccountPanel*>(panel)->content()), nullptr);

  // Closing the panel hides it; the next present builds an account view.
  panel->close();
  EXPECT_FALSE(TLAccountBridge::isShowing());
  TLAccountBridge::presentAccount_on(window.get());
  ASSERT_TRUE(TLAccountBridge::isShowing());
  EXPECT_NE(dynamic_cast<AmbrelAccountView*>(static_cast<TLAccountPanel*>(TLAccountBridge::panel())->content()),
            nullptr);
  // The parent going away takes the panel with it.
  window->hide();
  // The panel learns of its parent's hiding through the event loop, so the end is waited for and
  // not read at once.
  EXPECT_TRUE(spin([] { return !TLAccountBridge::isShowing(); }));
}

TEST_F(AccountBridgeTest, DismissWithNothingShowingKeepsTheStatusLine) {
  // dismiss clears the status line as part of closing a panel. With no panel it must do nothing,
  // or it would wipe a message that another view is showing.
  account.setStatus(AmbrelAccount::Status::init_text_isError("kept", false));
  TLAccountBridge::dismiss();
  ASSERT_TRUE(account.status());
  TLAccountBridge::presentSignIn_on(nullptr);
  TLAccountBridge::dismiss();
  EXPECT_FALSE(account.status());
}

TEST_F(AccountBridgeTest, ALateSignInOfAnOldPanelLeavesTheNewOneOpen) {
  TLAccountBridge::presentSignIn_on(documentWindow());
  // The pointer belongs to the first panel and is not used after the dismiss below, which may end
  // the view it points to.
  auto* old = static_cast<AmbrelSignInView*>(static_cast<TLAccountPanel*>(TLAccountBridge::panel())->content());
  ASSERT_TRUE(spin([&] { return !server.requests().empty(); }));
  old->emailField()->setText("ada@example.test");
  old->sendCode();
  ASSERT_TRUE(spin([&] { return old->codeStep() == Step::code; }));
  ScriptedAnswer slow = ScriptedAnswer::json(200, viewtest::kSignedIn);
  // Keeps the verification open while the panel is closed and replaced, so the sign-in arrives
  // when its own view is no longer the current one.
  slow.delay = std::chrono::milliseconds(300);
  server.script("POST", kVerify, slow);
  old->codeField()->setText("123456");
  old->verifyCode();
  // The user closes the panel and opens About and a new panel meanwhile.
  TLAccountBridge::dismiss();
  TLAccountBridge::presentAbout();
  TLAccountBridge::presentSignIn_on(window.get());
  QWidget* fresh = TLAccountBridge::panel();
  ASSERT_TRUE(spin([&] { return account.isSignedIn(); }));
  settle();
  // The condition never holds, so this only runs the event loop for 1.5 seconds. That is longer
  // than the delay of about one second between sign-in and close, and a late close by the old view
  // would have struck the new panel by then.
  spin([] { return false; }, std::chrono::milliseconds(1500));
  EXPECT_EQ(TLAccountBridge::panel(), fresh);
  EXPECT_TRUE(TLAccountBridge::isShowing());
  EXPECT_NE(TLAccountBridge::aboutWindow(), nullptr);
}

TEST_F(AccountBridgeTest, AboutIsOneWindowBesideThePanelAndClosingItKeepsThePanelsStatus) {
  AmbrelAppInfo info{"Tolvane", "tolvane", "2.1", "88", "Copyright Ambrel"};
  // Passes a pointer to a local variable, so the override has to be taken back, as the last line
  // does, before info goes out of scope.
  AmbrelAppInfo::override(&info);
  TLAccountBridge::presentAbout();
  QWidget* about = TLAccountBridge::aboutWindow();
  ASSERT_NE(about, nullptr);
  TLAccountBridge::presentAbout();
  EXPECT_EQ(TLAccountBridge::aboutWindow(), about);
  // isShowing speaks of the panel alone; an open About window does not count.
  EXPECT_FALSE(TLAccountBridge::isShowing());
  EXPECT_EQ(about->objectName(), "AmbrelZezevAccount");
  auto* view = about->findChild<TLAboutView*>();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->versionLine()->text(), "Version 2.1 (88)");
  EXPECT_EQ(view->nameLine()->text(), "Tolvane");

  TLAccountBridge::presentSignIn_on(nullptr);
  account.setStatus(AmbrelAccount::Status::init_text_isError("in the panel", false));
  // Closing About clears the status line only when no panel is open. Here the panel still shows
  // the text, and in the second round below About is alone and the text goes.
  about->close();
  EXPECT_EQ(TLAccountBridge::aboutWindow(), nullptr);
  EXPECT_TRUE(account.status()) << "the panel's status line stays";
  TLAccountBridge::dismiss();
  TLAccountBridge::presentAbout();
  account.setStatus(AmbrelAccount::Status::init_text_isError("in About", false));
  TLAccountBridge::aboutWindow()->close();
  EXPECT_FALSE(account.status());
  AmbrelAppInfo::override(nullptr);
}

TEST_F(AccountBridgeTest, TheComputerKeyboardIsQuietWhileThePanelHasTheFocus) {
  app::QtKeyMonitor monitor;
  std::vector<app::KeyEvent> events;
  monitor.addLocalMonitorForKeyEvents([&](const app::KeyEvent& e) { events.push_back(e); });
  TLAccountBridge::presentSignIn_on(nullptr);
  QWidget* panel = TLAccountBridge::panel();
  // Keys are sent to the native window, which has no handle before it is created and may not take
  // part in input before it is exposed.
  ASSERT_TRUE(spin([&] { return panel->windowHandle() && panel->windowHandle()->isExposed(); }));
  QApplication::setActiveWindow(panel);
  ASSERT_TRUE(spin([&] { return QApplication::activeWindow() == panel; }));
  auto* view = static_cast<AmbrelSignInView*>(static_cast<TLAccountPanel*>(panel)->content());
  view->sendButton()->setFocus();  // not a text field: only the window's name keeps the notes quiet
  testsupport::sendKey(panel->windowHandle(), QEvent::KeyPress, 30 /* KEY_A */, 1000);
  // The key is not swallowed: the monitor still reports it, marked with the identifier of the
  // window that has the focus. Whoever turns keys into notes has to look at that mark.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].keyWindowIdentifier, app::kAccountWindowIdentifier);
}

// Adds nothing to its base; the name groups the picture tests so that they can be run or left out
// on their own.
class AccountScreenshotTest : public viewtest::AccountViewTest {};

TEST_F(AccountScreenshotTest, PanelAndAboutInTheirStates) {
  TLAccountBridge::presentSignIn_on(nullptr);
  auto* panel = static_cast<TLAccountPanel*>(TLAccountBridge::panel());
  auto* view = static_cast<AmbrelSignInView*>(panel->content());
  ASSERT_TRUE(spin([&] { return !server.requests().empty(); }));
  QImage out = grab(panel, "account-signed-out");
  // Also shows that the picture has one pixel per unit of width, which the pixel position below
  // relies on.
  EXPECT_EQ(out.width(), 460);
  // The band's own colour at its left edge, below the icon row.
  EXPECT_LT(QColor(out.pixel(4, 4)).lightness(), 60);

  view->emailField()->setText("ada@example.test");
  view->sendCode();
  ASSERT_TRUE(spin([&] { return view->codeStep() == Step::code; }));
  grab(panel, "account-code-step");
  ScriptedAnswer slow = ScriptedAnswer::json(200, viewtest::kSignedIn);
  // Longer than in the other tests, because the picture of the busy state has to be taken before
  // the answer comes.
  slow.delay = std::chrono::milliseconds(800);
  server.script("POST", kVerify, slow);
  view->codeField()->setText("123456");
  view->verifyCode();
  ASSERT_TRUE(spin([&] { return account.busy().has_value(); }));
  grab(panel, "account-busy");
  ASSERT_TRUE(spin([&] { return account.isSignedIn(); }));
  // Closes the panel without waiting for the view's own delayed close. It must be gone before the
  // next call, which would otherwise bring the sign-in form forward and not build an account view.
  TLAccountBridge::dismiss();

  TLAccountBridge::presentAccount_on(nullptr);
  auto* accountPanel = static_cast<TLAccountPanel*>(TLAccountBridge::panel());
  grab(accountPanel, "account-signed-in");
  auto* accountView = static_cast<AmbrelAccountView*>(accountPanel->content());
  accountView->deleteButton()->click();
  ASSERT_NE(accountView->confirmation(), nullptr);
  grab(accountView->confirmation(), "account-delete-confirmation");
  // Turns the question down, so the account is still signed in when the panel closes.
  accountView->confirmation()->reject();
  TLAccountBridge::dismiss();

  // A news-only sign-up made in an account view (the panel offers the sign-in
  // form for it, as nobody is signed in).
  account.signOut();
  AmbrelAccountView newsOnly(account, [] {});
  newsOnly.resize(460, 560);
  // Set before the view is shown, so that the picture shows the news-only state and not the
  // sign-in form.
  account.setSignedUpWithoutAccount(true);
  newsOnly.show();
  ASSERT_TRUE(spin([&] { return newsOnly.state() == AmbrelAccountView::State::newsOnly; }));
  grab(&newsOnly, "account-news-only");
  newsOnly.hide();

  TLAccountBridge::presentAbout();
  QImage about = grab(TLAccountBridge::aboutWindow(), "about");
  EXPECT_EQ(about.width(), 460);
}

}  // namespace
