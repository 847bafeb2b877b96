/*
 * Drives the browser sign-in against a scripted server: signIn_with_from opens a page address,
 * which is only recorded here, handleOpenURL is given the return address, and a handoff found in
 * it is exchanged through a request to account/link. Fixture tests call begin, build a return with
 * back and wait in end; back takes the state from the last opened address, so begin has to come
 * first. The other tests check the timeout, the proof key, the page address and the reading of
 * return addresses on their own.
 */
#include <gtest/gtest.h>

#include "AmbrelAccount/AmbrelBrowserReturn.h"
#include "AmbrelAccount/AmbrelProofKey.h"
#include "platform/secure/Crypto.h"
#include "tests/AccountServer/AccountTestServer.h"
#include "tests/AmbrelAccount/AccountTestSupport.h"
#include "tests/support/TestFolders.h"

namespace {

using namespace accounttest;
using Outcome = AmbrelBrowserReturn::Outcome;
using testsupport::AccountTestServer;
using testsupport::ScriptedAnswer;
using Status = AmbrelAccount::Status;

// A browser that only remembers the address it was asked to open.
class AmbrelBrowserFlowTest : public ::testing::Test {
 protected:
  // Without this call handleOpenURL turns down tolvane: addresses, as the unconfigured account in
  // a later test shows.
  AmbrelBrowserFlowTest() { account.configure_app_scheme("tolvane", "tolvane"); }
  AmbrelAccountContext context() {
    AmbrelAccountContext c = own.context();
    // The flag is read each time a page is opened, so a test can change it after the account has
    // been built.
    c.openBrowser = [this](const std::string& url) {
      opened.push_back(url);
      return browserStarts;
    };
    // The timeout is copied here, so changing the member later has no effect on an account already
    // built.
    c.browserTimeout = timeout;
    c.raiseWindow = [this] { ++raised; };
    return c;
  }
  void begin(AmbrelProvider provider = AmbrelProvider::google) {
    // Cleared so that end waits for this attempt and does not take the outcome of an earlier one.
    result.reset();
    account.signIn_with_from(provider, [this](bool ok) { result = ok; });
  }
  bool end() {
    EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(account.busy());
    // If the wait ran out, the expectation above has already failed and false only lets the test
    // carry on.
    return result.value_or(false);
  }
  // Returns the item still encoded, or nothing if it is absent. At least one page must have been
  // opened. The search includes the leading "&", so the first item, which follows "?", is not
  // found.
  std::string itemOpened(const std::string& name) const {
    const std::string item = "&" + name + "=";
    const auto found = opened.back().find(item);
    if (found == std::string::npos) return {};
    const auto at = found + item.size();
    // For the last item find gives npos; the length is then still larger than what remains, and
    // substr stops at the end of the address.
    return opened.back().substr(at, opened.back().find('&', at) - at);
  }
  std::string challengeOpened() const { return itemOpened("code_challenge"); }
  // The return the page gives for this sign-in.
  std::string back(const std::string& query) const { return "tolvane://signin?" + query + "&state=" + itemOpened("state"); }

  AccountTestServer server{kHost};
  std::shared_ptr<secure::MemoryKeychainStore> store = std::make_shared<secure::MemoryKeychainStore>();
  TestApp own = makeApp(store, "tolvane");
  std::vector<std::string> opened;
  bool browserStarts = true;
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  int raised = 0;
  // Declared after the members that context() reads, since initialisation follows declaration
  // order. The server also comes earlier and so outlives the account.
  AmbrelAccount account{context()};
  std::optional<bool> result;
};

TEST_F(AmbrelBrowserFlowTest, TheReturnIsExchangedOnceWithTheVerifierOfTheOpenedChallenge) {
  server.script("POST", "account/link",
                ScriptedAnswer::json(200, R"({"ok":true,"manageUrl":"https://m.test/","account":{"id":"g1","name":"Gil"}})"));
  begin();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(account.busy(), AmbrelAccount::Busy::web(AmbrelProvider::google));
  // The sign-in stays open after the page does: it is busy and has no result until a return
  // arrives.
  EXPECT_FALSE(result);
  // The items look right but the scheme is not the configured one, so the address is not taken and
  // the wait goes on.
  EXPECT_FALSE(account.handleOpenURL("https://evil.test/?ok=1&handoff=x"));
  EXPECT_EQ(raised, 0);
  // The scheme is matched without regard to case.
  EXPECT_TRUE(account.handleOpenURL("TOLVANE://signin?ok=1&handoff=" + secret("hand-7Qw") + "&state=" + itemOpened("state")));
  EXPECT_TRUE(end());
  // Only the first return counts, and only it brings the window back.
  EXPECT_TRUE(account.handleOpenURL(back("ok=1&handoff=again")));
  EXPECT_EQ(raised, 1);
  const auto seen = server.requests();
  // Two returns were handed in, but one request was sent.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "account/link");
  const auto body = AmbrelAccount::answerObject(seen[0].body);
  const std::string verifier = body.at("code_verifier").toString();
  secret(verifier);
  // The page carried only the hash of the verifier, and the verifier itself first appears in this
  // request. Equality proves that both belong to the same key.
  EXPECT_EQ(AmbrelProofKey::base64url(secure::sha256(verifier)), challengeOpened());
  EXPECT_EQ(body.at("handoff"), base::Value("hand-7Qw"));
  EXPECT_EQ(*body.at("device").dict(), account.device());
  base::Dict identity = body;
  // Once the three members special to the link are removed, the rest must equal identity(), so an
  // unexpected extra member fails too.
  for (const char* k : {"handoff", "code_verifier", "device"}) identity.erase(k);
  EXPECT_EQ(identity, account.identity());
  ASSERT_TRUE(account.account());
  // The answer names no method, so this comes from the provider chosen at the start.
  EXPECT_EQ(account.account()->method, "google");
  EXPECT_EQ(account.status(), Status::init_text_isError("You are signed in as Gil.", false));
}

TEST_F(AmbrelBrowserFlowTest, ReturnsWithoutAHandoffEndWithoutALink) {
  // None of these returns leads to a request. An ok of 1 with an empty handoff counts as a sign-up
  // without an account, a cancelled page ends without a message, and an ok of "true" fails even
  // though a handoff is present.
  const struct {
    std::string url;
    bool result;
    std::optional<Status> status;
  } cases[] = {
      {"ok=1&handoff=", true, Status::init_text_isError("You are signed up. Thank you!", false)},
      {"error=cancelled", false, std::nullopt},
      {"ok=true&handoff=h", false,
       Status::init_text_isError("The service is not available right now. Please try again later.", true)},
      {"ok=2&error=invalid_verifier", false,
       Status::init_text_isError("The sign-in did not complete. Please try again.", true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    begin();
    EXPECT_TRUE(account.handleOpenURL(back(c.url)));
    EXPECT_EQ(end(), c.result);
    EXPECT_EQ(account.status(), c.status);
  }
  // The first case sets this flag, and the failed attempts after it must not clear it.
  EXPECT_TRUE(account.signedUpWithoutAccount());
  EXPECT_TRUE(server.requests().empty());
}

// Any web page can open a "tolvane:" address: only a return that carries the
// state of the waiting sign-in's page, unchanged, may end it.
TEST_F(AmbrelBrowserFlowTest, OnlyAReturnCarryingTheSignInsStateEndsIt) {
  LogCapture log;
  server.setDefault("POST", "account/link",
                    ScriptedAnswer::json(200, R"({"ok":true,"manageUrl":"https://m.test/","account":{"id":"g1","name":"Gil"}})"));
  const struct {
    const char* query;
    bool result;
    std::optional<Status> status;
    std::size_t links;
  } outcomes[] = {
      {"ok=1&handoff=h", true, Status::init_text_isError("You are signed in as Gil.", false), 1},
      {"ok=1", true, Status::init_text_isError("You are signed up. Thank you!", false), 0},
      {"error=cancelled", false, std::nullopt, 0},
      {"error=invalid_verifier", false, Status::init_text_isError("The sign-in did not complete. Please try again.", true), 0},
  };
  for (const auto& o : outcomes) {
    SCOPED_TRACE(o.query);
    // A successful outcome leaves an account or the signed-up flag behind, so both are cleared
    // before the next round checks that forged returns set neither.
    account.signOut();
    account.setSignedUpWithoutAccount(false);
    // The server keeps its requests across rounds, so each round counts the difference.
    const std::size_t requestsBefore = server.requests().size();
    begin();
    const std::string state = itemOpened("state");
    // 43 characters is the length of 32 bytes in unpadded base64url.
    ASSERT_GE(state.size(), 43u) << "the page is opened without a random state";
    std::string other = state;
    // Changes just the last character, to B if it was A and to A otherwise, so the result differs
    // from the state while keeping its length.
    other.back() = other.back() == 'A' ? 'B' : 'A';
    // In turn the state is missing, altered in one character, empty, one character short and one
    // too long. A comparison by prefix or by length alone would let one of them through.
    const std::string forged[] = {
        std::string("tolvane://signin?") + o.query,
        std::string("tolvane://signin?") + o.query + "&state=" + other,
        std::string("tolvane://signin?") + o.query + "&state=",
        std::string("tolvane://signin?") + o.query + "&state=" + state.substr(0, state.size() - 1),
        std::string("tolvane://signin?") + o.query + "&state=" + state + "x",
    };
    log.clear();
    for (const auto& url : forged) {
      SCOPED_TRACE(url);
      // The result is true because the address has this program's scheme; it does not mean that
      // the return was used.
      EXPECT_TRUE(account.handleOpenURL(url));
      EXPECT_FALSE(result) << "a return without this sign-in's state ended it";
      EXPECT_EQ(account.busy(), AmbrelAccount::Busy::web(AmbrelProvider::google));
    }
    // Each refused return leaves exactly one log line, which may show neither the state nor the
    // address.
    EXPECT_EQ(log.lines.size(), std::size(forged));
    for (const auto& line : log.lines) {
      // Looking for the first eight characters also catches a shortened state, and the altered one
      // that shares this beginning.
      EXPECT_EQ(line.find(state.substr(0, 8)), std::string::npos) << line;
      EXPECT_EQ(line.find(other), std::string::npos) << line;
      EXPECT_EQ(line.find("tolvane:"), std::string::npos) << line;
    }
    EXPECT_EQ(raised, 0);
    EXPECT_FALSE(account.status());
    EXPECT_FALSE(account.signedUpWithoutAccount());

    EXPECT_TRUE(account.handleOpenURL(back(o.query)));
    EXPECT_EQ(end(), o.result);
    EXPECT_EQ(account.status(), o.status);
    EXPECT_EQ(raised, 1);
    // A second return, with the same state, finds nothing waiting.
    EXPECT_TRUE(account.handleOpenURL(back("ok=1&handoff=again")));
    // Only the outcome with a handoff adds a request, and the repeated return adds none.
    EXPECT_EQ(server.requests().size() - requestsBefore, o.links);
    raised = 0;

    // A return after cancelling, with the state the cancelled page carried.
    begin();
    // Built while the page to be cancelled is still the last one opened; after the next begin,
    // back would use the newer state.
    const std::string cancelledReturn = back(o.query);
    account.cancelBrowserSignIn();
    EXPECT_FALSE(end());
    const auto statusBefore = account.status();
    EXPECT_TRUE(account.handleOpenURL(cancelledReturn));
    EXPECT_EQ(account.status(), statusBefore);
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(server.requests().size() - requestsBefore, o.links);
    // And a new sign-in's page carries a state of its own.
    begin();
    EXPECT_NE(itemOpened("state"), state);
    // The new sign-in is waiting now, so this shows that a state is valid for its own page only
    // and not for whichever sign-in comes next.
    EXPECT_TRUE(account.handleOpenURL(cancelledReturn));
    EXPECT_FALSE(result) << "the state of an earlier page ended a new sign-in";
    account.cancelBrowserSignIn();
    EXPECT_FALSE(end());
  }
}

TEST_F(AmbrelBrowserFlowTest, ARefusedOrLostLinkStoresNothing) {
  // The answer says ok but gives an error and an account that is text, not an object. It must
  // count as a refusal.
  server.script("POST", "account/link",
                ScriptedAnswer::json(200, R"({"ok":true,"manageUrl":"https://m.test/","account":"g1","error":"expired"})"));
  begin(AmbrelProvider::apple);
  account.handleOpenURL(back("ok=1&handoff=h"));
  EXPECT_FALSE(end());
  EXPECT_EQ(account.status(), Status::init_text_isError("The sign-in did not complete. Please try again.", true));
  ScriptedAnswer cut = ScriptedAnswer::json(200, R"({"ok":true,"pad":"0123456789"})");
  // The answer is cut off on the way, which has to be reported as a lost connection and not as a
  // refusal.
  cut.drop = true;
  server.script("POST", "account/link", cut);
  begin(AmbrelProvider::apple);
  account.handleOpenURL(back("ok=1&handoff=h"));
  EXPECT_FALSE(end());
  EXPECT_EQ(account.status(), Status::init_text_isError("No connection. Check your internet connection and try again.", true));
  EXPECT_FALSE(account.account());
  // Checked apart from the account in memory, since a record stored in the keychain would come
  // back at the next start.
  EXPECT_FALSE(account.readKeychain());
}

TEST_F(AmbrelBrowserFlowTest, CancelTimeOutAndABrowserThatWillNotStartEndTheWait) {
  begin();
  account.cancelBrowserSignIn();
  EXPECT_FALSE(end());
  // Cancelling is the user's own choice, so it leaves no message.
  EXPECT_FALSE(account.status());
  EXPECT_TRUE(account.handleOpenURL(back("ok=1&handoff=late")));  // nothing waits any more

  browserStarts = false;
  begin();
  EXPECT_FALSE(end());
  EXPECT_EQ(account.status(), Status::init_text_isError("The sign-in page could not be opened. Please try again.", true));
  EXPECT_TRUE(server.requests().empty());
}

// Builds its own context because the fixture's account takes its 30 second timeout at
// construction, too late for a test to shorten it.
TEST(AmbrelBrowserTimeoutTest, AWaitThatHearsNothingBackIsCancelled) {
  AccountTestServer server{kHost};
  auto store = std::make_shared<secure::MemoryKeychainStore>();
  TestApp own = makeApp(store, "tolvane");
  AmbrelAccountContext c = own.context();
  c.openBrowser = [](const std::string&) { return true; };
  c.browserTimeout = std::chrono::milliseconds(50);
  AmbrelAccount account(std::move(c));
  account.configure_app_scheme("tolvane", "tolvane");
  std::optional<bool> result;
  account.signIn_with_from(AmbrelProvider::google, [&](bool ok) { result = ok; });
  EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
  EXPECT_EQ(result, false);
  EXPECT_FALSE(account.busy());
  // Running out of time ends like a cancel: the result is false and no message is shown.
  EXPECT_FALSE(account.status());
}

TEST_F(AmbrelBrowserFlowTest, NothingOpensWhileBusyAndForeignAddressesChangeNothing) {
  account.setBusy(AmbrelAccount::Busy::of(AmbrelAccount::Busy::Kind::codeVerify));
  begin();
  // The refusal is already there when begin returns, with no events run in between.
  EXPECT_EQ(result, false);
  EXPECT_TRUE(opened.empty());
  account.setBusy(std::nullopt);
  EXPECT_FALSE(account.handleOpenURL("other://x?ok=1"));
  EXPECT_FALSE(account.handleOpenURL("no scheme at all"));
  // Nothing is waiting, so the address is accepted as this program's own but changes nothing: no
  // window is raised and no sign-up is noted.
  EXPECT_TRUE(account.handleOpenURL("tolvane://x?ok=1&handoff=h"));
  EXPECT_EQ(raised, 0);
  EXPECT_FALSE(account.status());
  EXPECT_FALSE(account.signedUpWithoutAccount());
  AmbrelAccount unconfigured(own.context());
  EXPECT_FALSE(unconfigured.handleOpenURL("tolvane://x"));
}

TEST(AmbrelProofKeyTest, MatchesTheStandardsExampleAndIsFreshEachTime) {
  // RFC 7636, appendix B.
  const unsigned char octets[32] = {116, 24,  223, 180, 151, 153, 224, 37,  79, 250, 96,  125, 216, 173, 187, 186,
                                    22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,   88,  83,  132, 141, 121};
  // The verifier is the base64url text of the 32 octets, and the challenge is the hash of that
  // text, not of the octets themselves.
  const auto key = AmbrelProofKey::fromBytes(std::string(reinterpret_cast<const char*>(octets), 32));
  EXPECT_EQ(key.verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(key.challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

  const auto a = AmbrelProofKey::make();
  const auto b = AmbrelProofKey::make();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->verifier, b->verifier);
  // 32 bytes are 256 bits; at 6 bits a character that makes 42.67, so 43 characters without
  // padding. The challenge has the same length because a SHA-256 hash is also 32 bytes.
  EXPECT_EQ(a->verifier.size(), 43u);
  EXPECT_EQ(a->challenge.size(), 43u);
  // Without these three characters the verifier needs no escaping in an address.
  EXPECT_EQ(a->verifier.find_first_of("+/="), std::string::npos);
  EXPECT_EQ(a->challenge, AmbrelProofKey::base64url(secure::sha256(a->verifier)));
}

TEST(AmbrelBrowserSignInTest, ThePageAddressCarriesItsItemsInOrderEachEncoded) {
  auto store = std::make_shared<secure::MemoryKeychainStore>();
  TestApp own = makeApp(store, "tolvane");
  AmbrelAccount account(own.context());
  account.configure_app_scheme("tolvane", "tolvane");
  const base::Dict here = account.device();
  const std::string challenge = "a+b/c=d e";  // the encoding is the point here, not the shape
  const std::string url = account.signInPageURL(AmbrelProvider::apple, challenge, "s+1");
  const std::string zone = here.at("timezone").toString();
  std::string encodedZone;
  // Only the slash is encoded here, as in Europe/Paris, which becomes Europe%2FParis; the other
  // characters are expected unchanged.
  for (char c : zone) encodedZone += c == '/' ? std::string("%2F") : std::string(1, c);
  // Comparing the whole address fixes the order of the items as well as their encoding: a plus
  // becomes %2B and a space %20, not a plus. Locale and zone come from device() because they
  // depend on the machine.
  EXPECT_EQ(url, "https://" + kHost +
                     "/subscribe/web?provider=apple&app=tolvane&platform=linux&channel=direct&appVersion=2.4.1"
                     "&return=tolvane&locale=" +
                     here.at("locale").toString() + "&timezone=" + encodedZone +
                     "&code_challenge=a%2Bb%2Fc%3Dd%20e&code_challenge_method=S256&state=s%2B1");
  EXPECT_NE(account.signInPageURL(AmbrelProvider::google, challenge, "s").find("/subscribe/web?provider=google&app="),
            std::string::npos);
}

TEST(AmbrelBrowserSignInTest, ReturnAddressesAreReadByTheirFirstItemsOnly) {
  // The first item of a name decides, and only an ok of exactly 1 succeeds: ok=1&ok=0 with a
  // handoff is a link, while ok=0&ok=1 fails. An empty handoff is read as none, which turns a link
  // into a plain sign-up.
  const struct {
    std::string url;
    Outcome outcome;
    std::optional<std::string> handoff;
    std::optional<std::string> error;
  } cases[] = {
      {"tolvane://signin?ok=1&handoff=h%2B1", Outcome::link, "h+1", std::nullopt},
      {"tolvane:anything/else?handoff=h2&ok=1", Outcome::link, "h2", std::nullopt},  // host and path ignored
      {"tolvane://x?ok=1&handoff=", Outcome::signedUp, std::nullopt, std::nullopt},
      {"tolvane://x?ok=1", Outcome::signedUp, std::nullopt, std::nullopt},
      {"tolvane://x?ok=1&ok=0&handoff=first&handoff=second", Outcome::link, "first", std::nullopt},
      {"tolvane://x?ok=0&ok=1&handoff=h", Outcome::failed, "h", std::nullopt},
      {"tolvane://x?ok=true&handoff=h", Outcome::failed, "h", std::nullopt},
      {"tolvane://x?error=cancelled", Outcome::cancelled, std::nullopt, "cancelled"},
      {"tolvane://x?error=invalid_verifier", Outcome::failed, std::nullopt, "invalid_verifier"},
      {"tolvane://x?OK=1&Handoff=h", Outcome::failed, std::nullopt, std::nullopt},  // names are exact
      {"tolvane://x", Outcome::failed, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto r = AmbrelBrowserReturn::fromURL(c.url);
    EXPECT_EQ(r.outcome(), c.outcome);
    // The fields are checked apart from the outcome because a failed return still keeps the
    // handoff it carried.
    EXPECT_EQ(r.handoff, c.handoff);
    EXPECT_EQ(r.error, c.error);
  }
}

}  // namespace
