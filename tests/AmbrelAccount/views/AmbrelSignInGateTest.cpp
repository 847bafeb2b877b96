/*
 * Follows a gate widget through its sign-in sheet: when the sheet appears, which view it holds and
 * what may close it. The gate reacts to the shared account, so the tests change the account's
 * session, status line or sheet request and then pump events until the sheet follows. Where no
 * sheet may appear, they wait past the launch delay first, as an earlier look would prove nothing.
 */
#include <QElapsedTimer>
#include <QLabel>

#include "AmbrelAccount/views/AmbrelAccountView.h"
#include "AmbrelAccount/views/AmbrelSignInGate.h"
#include "AmbrelAccount/views/AmbrelSignInView.h"
#include "AmbrelAccount/views/AmbrelWidgets.h"
#include "tests/AmbrelAccount/views/ViewTestSupport.h"

namespace {

class AmbrelSignInGateTest : public viewtest::AccountViewTest {
 protected:
  std::unique_ptr<AmbrelSignInGate> makeGate() {
    auto gate = std::make_unique<AmbrelSignInGate>(new QLabel("content"), "tolvane", "tolvane", account);
    gate->resize(600, 400);
    return gate;
  }
  template <typename View>
  View* form(AmbrelSignInGate& gate) {
    // Null stands both for no sheet and for a sheet that holds another view, so a non-null result
    // proves which view is presented.
    return gate.sheet() ? gate.sheet()->findChild<View*>() : nullptr;
  }
};

TEST_F(AmbrelSignInGateTest, NobodySignedInGetsTheSheetShortlyAfterLaunchAndOnlyItsViewClosesIt) {
  auto gate = makeGate();
  QElapsedTimer shown;
  shown.start();
  gate->show();
  EXPECT_EQ(gate->sheet(), nullptr);
  ASSERT_TRUE(spin([&] { return gate->sheet() != nullptr; }));
  // Allows one millisecond for timer rounding.
  EXPECT_GE(shown.elapsed(), AmbrelSignInGate::kLaunchDelayMs - 1);
  auto* signIn = form<AmbrelSignInView>(*gate);
  ASSERT_NE(signIn, nullptr);
  EXPECT_EQ(gate->sheet()->windowModality(), Qt::WindowModal);

  // Escape and the close request are refused while nobody is signed in.
  gate->sheet()->reject();
  EXPECT_TRUE(gate->sheet()->isVisible());
  signIn->closeButton()->click();
  EXPECT_TRUE(spin([&] { return gate->sheet() == nullptr; }));
  // The launch offer is made once per gate.
  gate->hide();
  gate->show();
  settle();
  spin([] { return false; }, std::chrono::milliseconds(AmbrelSignInGate::kLaunchDelayMs + 200));
  EXPECT_EQ(gate->sheet(), nullptr);
}

TEST_F(AmbrelSignInGateTest, AValidSessionOffersNothingUntilASignOut) {
  // Must come before the gate is shown, so that the launch check already finds a session.
  signIn();
  auto gate = makeGate();
  gate->show();
  spin([] { return false; }, std::chrono::milliseconds(AmbrelSignInGate::kLaunchDelayMs + 300));
  EXPECT_EQ(gate->sheet(), nullptr);
  account.signOut();
  ASSERT_TRUE(spin([&] { return gate->sheet() != nullptr; }));
  EXPECT_NE(form<AmbrelSignInView>(*gate), nullptr);
}

TEST_F(AmbrelSignInGateTest, ThePresentedSheetShowsTheAccountOnlyWithoutAStatusLine) {
  signIn();  // leaves the welcome line as the status
  auto gate = makeGate();
  gate->show();
  gate->accountButton()->click();
  ASSERT_NE(gate->sheet(), nullptr);
  EXPECT_NE(form<AmbrelSignInView>(*gate), nullptr) << "a status line shows in the sign-in view";
  // Kept only to tell the old sheet from its replacement by address.
  QDialog* first = gate->sheet();
  account.setStatus(std::nullopt);
  // Presenting again closes the sheet and opens a fresh one.
  account.setSheetRequested(true);
  ASSERT_TRUE(spin([&] { return gate->sheet() && gate->sheet() != first; }));
  // The gate takes the request back once it has acted on it, so a later request is a change again.
  EXPECT_FALSE(account.sheetRequested());
  EXPECT_NE(form<AmbrelAccountView>(*gate), nullptr);
  // Signed in, the sheet closes also by Escape, and its status line goes.
  account.setStatus(AmbrelAccount::Status::init_text_isError("note", false));
  gate->sheet()->reject();
  EXPECT_TRUE(spin([&] { return gate->sheet() == nullptr; }));
  EXPECT_FALSE(account.status());
}

}  // namespace
