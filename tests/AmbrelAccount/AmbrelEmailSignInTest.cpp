/*
 * Exercises signing in by an emailed code, and the plain sign-up by address, against a scripted
 * server. The helpers start, verify and signUp turn calls that report through a callback into
 * calls that wait, and the first two also check that the busy state ends as it began. Addresses
 * and codes are checked on the device first, so bad input sets an error status and sends nothing.
 * What the server answers then decides the status text, and after a verified code also whether an
 * account is stored in memory and in the keychain.
 */
#include <gtest/gtest.h>

#include "AmbrelAccount/AmbrelText.h"
#include "tests/AccountServer/AccountTestServer.h"
#include "tests/AmbrelAccount/AccountTestSupport.h"

namespace {

using namespace accounttest;
using testsupport::AccountTestServer;
using testsupport::ScriptedAnswer;
using Status = AmbrelAccount::Status;
using Busy = AmbrelAccount::Busy;

constexpr char kStart[] = "account/signin/email/start";
constexpr char kVerify[] = "account/signin/email/verify";
// Expected when the connection breaks before the answer is complete.
constexpr char kOffline[] = "No connection. Check your internet connection and try again.";

class AmbrelEmailSignInTest : public ::testing::Test {
 protected:
  AmbrelEmailSignInTest() { account.configure_app_scheme("tolvane", "tolvane"); }

  bool start(const std::string& address) {
    // Compared with the earlier state and not with idle, because one test calls this helper while
    // another operation holds the account.
    const auto busyBefore = account.busy();
    std::optional<bool> result;
    account.startEmailSignIn_email(address, [&](bool ok) { result = ok; });
    EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(account.busy(), busyBefore);
    return result.value_or(false);
  }
  bool verify(const std::string& address, const std::string& code) {
    // As in start, the state found at the beginning must be there again at the end, whether or not
    // the call was accepted.
    const auto busyBefore = account.busy();
    std::optional<bool> result;
    account.verifyEmailSignIn_email_code(address, secret(code), [&](bool ok) { result = ok; });
    EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(account.busy(), busyBefore);
    return result.value_or(false);
  }
  // The callback carries no result, so callers read the outcome from the account's status.
  void signUp(const std::string& address) {
    bool done = false;
    account.signUp_email(address, [&] { done = true; });
    // Waits only if the sign-up really began. With a bad address, or while something else runs,
    // the busy state is not email and there is no answer to wait for.
    if (account.busy() == Busy::of(Busy::Kind::email)) {
      EXPECT_TRUE(pumpUntil([&] { return done; }));
    }
  }
  // Gives the parsed body of one request, counted from the test's first. An index past the end
  // yields an empty dictionary instead of reading beyond the list.
  base::Dict sentBody(std::size_t index = 0) {
    const auto seen = server.requests();
    return index < seen.size() ? AmbrelAccount::answerObject(seen[index].body) : base::Dict{};
  }

  AccountTestServer server{kHost};
  std::shared_ptr<secure::MemoryKeychainStore> store = std::make_shared<secure::MemoryKeychainStore>();
  TestApp own = makeApp(store, "tolvane");
  // Declared last because it is built from own, which in turn needs the store.
  AmbrelAccount account{own.context()};
};

TEST_F(AmbrelEmailSignInTest, AddressesAreTrimmedAndCheckedOnlyForLengthAtAndDot) {
  // An address passes if, once trimmed, it has at least three user-perceived characters, an at
  // sign and a dot, in any order. ".@" has both signs but only two characters; an accented letter
  // followed by "@." has exactly three, though it takes four bytes. An emoji with its skin tone
  // counts as one character in the same way.
  const struct {
    std::string typed;
    bool accepted;
  } cases[] = {
      {"  a@b.  \n", true},       // four characters with blanks around
      {"x.y@", true},             // positions are not checked
      {".@", false},              // two characters
      {"ada@example", false},     // no dot
      {"ada.example.test", false},
      {"\xc3\xa9@.", true},       // three user-perceived characters
      {"e\xcc\x81@", false},      // "e" with a combining accent is one character: two in all
      {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd@.", true},
      {"   ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Cleared so that an error left by the row before cannot pass for this row's result.
    account.setStatus(std::nullopt);
    const std::size_t before = server.requests().size();
    // The result is ignored on purpose: a row is judged by whether a request went out and by the
    // status.
    start(c.typed);
    if (c.accepted) {
      ASSERT_TRUE(server.waitForRequests(before + 1));
      // The server receives the trimmed form, not what was typed.
      EXPECT_EQ(sentBody(before).at("email"), base::Value(AmbrelText::trimmed(c.typed)));
      EXPECT_FALSE(account.status());
    } else {
      // A rejected address must not cause any request.
      EXPECT_EQ(server.requests().size(), before);
      EXPECT_EQ(account.status(), Status::init_text_isError("Please enter a valid email address.", true));
    }
  }
}

TEST_F(AmbrelEmailSignInTest, StartSendsTheAddressAndDeviceAndReportsRefusals) {
  EXPECT_TRUE(start("ada@example.test"));
  const auto body = sentBody();
  EXPECT_EQ(body.at("email"), base::Value("ada@example.test"));
  EXPECT_EQ(*body.at("device").dict(), account.device());
  // Just these two entries; a further key in the body would fail here.
  EXPECT_EQ(body.size(), 2u);
  EXPECT_EQ(server.requests()[0].path, kStart);

  // The limit is recognised from the status code, as the body says nothing. The next case is the
  // reverse: status 200, with the refusal named in the body.
  server.script("POST", kStart, ScriptedAnswer::json(429, "{}"));
  EXPECT_FALSE(start("ada@example.test"));
  EXPECT_EQ(account.status(), Status::init_text_isError("Too many attempts. Please try again in a while.", true));

  server.script("POST", kStart, ScriptedAnswer::json(200, R"({"ok":false,"error":"invalid_email"})"));
  EXPECT_FALSE(start("ada@example.test"));
  EXPECT_EQ(account.status(), Status::init_text_isError("Please enter a valid email address.", true));

  ScriptedAnswer cut = ScriptedAnswer::json(200, R"({"ok":true,"padding":"0123456789"})");
  // Cuts the connection during the answer, so the app must report a lost connection even though
  // the scripted body says ok.
  cut.drop = true;
  server.script("POST", kStart, cut);
  EXPECT_FALSE(start("ada@example.test"));
  EXPECT_EQ(account.status(), Status::init_text_isError(kOffline, true));
}

TEST_F(AmbrelEmailSignInTest, CodesKeepOnlyAsciiDigitsAndMustHaveExactlySix) {
  // Everything but the ASCII digits is dropped, and exactly six must remain. "12-34-56" becomes
  // 123456; six full-width digits leave nothing; "1234567" keeps seven and is refused, not
  // shortened to six.
  const struct {
    std::string typed;
    std::optional<std::string> sent;
  } cases[] = {
      {"123 456", "123456"},
      {"12-34-56\n", "123456"},
      {"\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94\xef\xbc\x95\xef\xbc\x96", std::nullopt},  // full-width
      {"\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6", std::nullopt},                          // Arabic-Indic
      {"1234567", std::nullopt},                                                                  // not cut
      {"12345", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Rows that send nothing leave this answer unused. Each row scripts the same one, so it does
    // not matter which of them a later request receives.
    server.script("POST", kVerify, ScriptedAnswer::json(200, R"({"ok":false,"error":"invalid_code"})"));
    const std::size_t before = server.requests().size();
    EXPECT_FALSE(verify("ada@example.test", c.typed));
    if (c.sent) {
      ASSERT_EQ(server.requests().size(), before + 1);
      const auto body = sentBody(before);
      // The code is sent as bare digits, without the blanks or dashes that were typed.
      EXPECT_EQ(body.at("code"), base::Value(*c.sent));
      EXPECT_EQ(body.at("email"), base::Value("ada@example.test"));
      EXPECT_EQ(*body.at("device").dict(), account.device());
      EXPECT_EQ(account.status(),
                Status::init_text_isError("That code is not right or has expired. Please try again.", true));
    } else {
      // The unchanged count shows that the code was refused before any request.
      EXPECT_EQ(server.requests().size(), before);
      EXPECT_EQ(account.status(), Status::init_text_isError("Please enter the 6-digit code from the email.", true));
    }
  }
}

TEST_F(AmbrelEmailSignInTest, EachVerifyAnswerEndsAsItShould) {
  // Only the first row carries these tokens; the detailed check at the end of the test looks for
  // each of them.
  const std::string session = R"("session":{"accessToken":")" + secret("at-v-71Jd") + R"(","refreshToken":")" +
                              secret("rt-v-88Qa") + R"(","expiresIn":1800})";
  const std::string manage = R"("manageUrl":"https://ambrelmusic.com/account/")";
  // A sign-in needs both an account id that is a string and a manage address. If either is absent
  // or the id is a number, the answer still succeeds but counts as a sign-up without an account.
  // The greeting uses the name, then the email address, then neither.
  const struct {
    const char* label;
    std::string body;
    bool result;
    std::string status;
    bool signedIn;
  } cases[] = {
      {"named", "{\"ok\":true," + manage + R"(,"account":{"id":"u1","name":"Ada","email":"a@x.test"},)" + session + "}",
       true, "You are signed in as Ada.", true},
      {"email only", "{\"ok\":true," + manage + R"(,"account":{"id":"u1","name":"","email":"a@x.test"}})", true,
       "You are signed in as a@x.test.", true},
      {"nameless", "{\"ok\":true," + manage + R"(,"account":{"id":"u1"}})", true, "You are signed in.", true},
      {"no manage address", R"({"ok":true,"account":{"id":"u1","name":"Ada"}})", true, "You are signed up. Thank you!",
       false},
      {"numeric id", "{\"ok\":true," + manage + R"(,"account":{"id":7}})", true, "You are signed up. Thank you!", false},
      {"refused", R"({"ok":false,"error":"invalid_code"})", false,
       "That code is not right or has expired. Please try again.", false},
      {"not json", "<html>", false, "The service is not available right now. Please try again later.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row starts signed out. This matters for the refused row, which expects the signed-up
    // flag to be clear right after a row that set it.
    account.signOut();
    server.script("POST", kVerify, ScriptedAnswer::json(200, c.body));
    EXPECT_EQ(verify(" ada@example.test ", "123456"), c.result);
    // The status is an error exactly when the call reported false.
    EXPECT_EQ(account.status(), Status::init_text_isError(c.status, !c.result));
    EXPECT_EQ(account.account().has_value(), c.signedIn);
    // Memory and keychain must agree: either both hold the account or neither does.
    EXPECT_EQ(account.readKeychain().has_value(), c.signedIn);
    EXPECT_EQ(account.signedUpWithoutAccount(), c.result && !c.signedIn);
    // The flag is also kept in the app's defaults, under this key, and has to match the one in
    // memory.
    EXPECT_EQ(own.defaults->boolean("AmbrelAccount.signedUp"), c.result && !c.signedIn);
  }
  // The last sign-in in full: the account's own fields, the session's tokens, this device.
  account.signOut();
  server.script("POST", kVerify, ScriptedAnswer::json(200, cases[0].body));
  // Taken before the request, so it is a lower bound for the time from which the expiry is
  // counted.
  const double before = AmbrelAccountInfo::referenceNow();
  ASSERT_TRUE(verify("ada@example.test", "123456"));
  const auto stored = account.readKeychain();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored, account.account());
  EXPECT_EQ(stored->id, "u1");
  EXPECT_EQ(stored->email, "a@x.test");
  // The answer names no method; it follows from the way the user signed in.
  EXPECT_EQ(stored->method, "email");
  EXPECT_EQ(stored->manageUrl, "https://ambrelmusic.com/account/");
  EXPECT_EQ(stored->accessToken, "at-v-71Jd");
  EXPECT_EQ(stored->refreshToken, "rt-v-88Qa");
  EXPECT_GE(*stored->accessExpiresAt, before + 1800);
  // The session lasts 1800 s from the moment the answer is handled. The extra 60 s leave room for
  // a slow run.
  EXPECT_LT(*stored->accessExpiresAt, before + 1800 + 60);
  EXPECT_EQ(stored->deviceId, account.ownDeviceId());
}

TEST_F(AmbrelEmailSignInTest, AFailedKeychainWriteKeepsTheEarlierSignIn) {
  const AmbrelAccountInfo earlier = sampleAccount("old");
  ASSERT_TRUE(account.writeKeychain(earlier));
  account.setAccount(earlier);
  // Both ways of writing are made to fail, so neither updating the entry nor adding a new one can
  // succeed. The faults come after the earlier sign-in was stored, which needs a working keychain.
  own.keychain->injectFault(secure::KeychainOp::Update, false, "*", secure::kNotAvailable);
  own.keychain->injectFault(secure::KeychainOp::Add, false, "*", secure::kNotAvailable);
  server.script("POST", kVerify,
                ScriptedAnswer::json(200, R"({"ok":true,"manageUrl":"https://m.test/","account":{"id":"new","method":"apple"}})"));
  // The server accepted the code, yet the call reports false, because a sign-in that cannot be
  // saved does not count.
  EXPECT_FALSE(verify("ada@example.test", "123456"));
  EXPECT_EQ(account.status(),
            Status::init_text_isError("Your account could not be saved on this device. Please try again.", true));
  EXPECT_EQ(account.account(), earlier);
  // Lifted before reading, so that the comparison shows what the keychain really holds.
  own.keychain->clearFaults();
  EXPECT_EQ(account.readKeychain(), earlier);
}

TEST_F(AmbrelEmailSignInTest, AnOperationIsRefusedWhileAnotherRunsButChecksStillSpeak) {
  account.setBusy(Busy::web(AmbrelProvider::apple));
  const auto browser = Status::init_text_isError("Waiting for the browser", false);
  // A marker text: if one of the three refused calls below set a status, it would be overwritten.
  account.setStatus(browser);
  // The input of these three calls is valid, so the only reason to refuse them is the running
  // operation, and that happens without a message.
  EXPECT_FALSE(start("ada@example.test"));
  EXPECT_FALSE(verify("ada@example.test", "123456"));
  signUp("ada@example.test");
  EXPECT_EQ(account.busy(), Busy::web(AmbrelProvider::apple));
  EXPECT_EQ(account.status(), browser);
  // The address and code checks come first and publish their error.
  EXPECT_FALSE(verify("ada@example.test", "12"));
  // "12" has two digits. An input error is shown even while another operation runs, and it
  // replaces that operation's status.
  EXPECT_EQ(account.status(), Status::init_text_isError("Please enter the 6-digit code from the email.", true));
  EXPECT_EQ(account.busy(), Busy::web(AmbrelProvider::apple));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AmbrelEmailSignInTest, SignUpSendsIdentityLocaleAndZoneAndShowsTheConfirmText) {
  std::vector<std::optional<Busy>> busySeen;
  account.addWillChangeObserver([&](AmbrelAccount::Property p) {
    // Observers are called before the change, so busy() still gives the old value here. The first
    // entry is the idle state before the sign-up, the second is email, recorded just before it is
    // cleared.
    if (p == AmbrelAccount::Property::busy) busySeen.push_back(account.busy());
  });
  signUp(" ada@example.test ");
  EXPECT_EQ(account.status(), Status::init_text_isError(
                                  "Almost done: open the email we just sent you and confirm your address.", false));
  // A sign-up creates no account, so only this flag and its copy in the defaults remember it.
  EXPECT_TRUE(account.signedUpWithoutAccount());
  EXPECT_TRUE(own.defaults->boolean("AmbrelAccount.signedUp"));
  EXPECT_FALSE(account.account());
  ASSERT_EQ(busySeen.size(), 2u);
  EXPECT_EQ(busySeen[1], Busy::of(Busy::Kind::email));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "subscribe");
  // Built from the account's own identity and device values and compared as a whole, so a missing
  // or additional key fails.
  base::Dict expected = account.identity();
  expected["email"] = "ada@example.test";
  expected["locale"] = account.device().at("locale");
  expected["timezone"] = account.device().at("timezone");
  EXPECT_EQ(sentBody(), expected);

  AmbrelConfig config;
  config.text = AmbrelConfig::Text{};
  // A text from the configuration takes the place of the built-in one. It is shown without the
  // outer blanks and with the name in it written out in full.
  config.text->confirm = "  Check your Ambrel inbox. ";
  account.setConfig(config);
  signUp("ada@example.test");
  EXPECT_EQ(account.status(), Status::init_text_isError("Check your Ambrel Vurid inbox.", false));

  server.script("POST", "subscribe", ScriptedAnswer::json(500, "{}"));
  signUp("ada@example.test");
  EXPECT_EQ(account.status(),
            Status::init_text_isError("The service is not available right now. Please try again later.", true));
  signUp("nothing");
  EXPECT_EQ(account.status(), Status::init_text_isError("Please enter a valid email address.", true));
  // Three sign-ups reached the server, the failed one included. "nothing" has neither an at sign
  // nor a dot and was stopped before sending.
  EXPECT_EQ(server.requests().size(), 3u);
}

}  // namespace
