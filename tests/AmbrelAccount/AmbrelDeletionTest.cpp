/*
 * Runs account deletion against a scripted server and checks which requests go out, with which
 * token, and what remains of the sign-in. signIn places an account in the keychain and in memory,
 * the test scripts the answers to the deletion and the token renewal, and remove() starts the
 * deletion and pumps until its callback ran. The server's request list is never cleared within a
 * test, so the tests compare totals or differences. A success clears the account; a failure keeps
 * it and leaves one sentence in deleteError.
 */
#include <gtest/gtest.h>

#include "tests/AccountServer/AccountTestServer.h"
#include "tests/AmbrelAccount/AccountTestSupport.h"
#include "tests/support/TestFolders.h"

namespace {

using namespace accounttest;
using testsupport::AccountTestServer;
using testsupport::ScriptedAnswer;
using Busy = AmbrelAccount::Busy;

constexpr char kRefresh[] = "account/session/refresh";
// Expected when the server no longer accepts the sign-in: a 401 that does not lead to a renewal, a
// renewal answered with 401, or a renewed token that is refused too.
constexpr char kEnded[] =
    "Your sign-in on this device has ended. Sign out and sign in again, then choose Delete account.";

class AmbrelDeletionTest : public ::testing::Test {
 protected:
  // Called while the account member is being initialised, so it may use only members declared
  // above that one.
  AmbrelAccountContext context() {
    AmbrelAccountContext c = own.context();
    c.refreshLockFolder = testsupport::makeTempFolder("deletion-lock");
    return c;
  }
  // Signs in with an access token that expires `expiresIn` seconds from now.
  void signIn(std::optional<double> expiresIn, bool refresh = true) {
    // Without a value the expiry is unknown, which the deletion treats like a token about to
    // expire. With refresh false there is nothing to renew with.
    AmbrelAccountInfo a = sampleAccount("d1");
    a.accessExpiresAt = expiresIn ? std::optional(AmbrelAccountInfo::referenceNow() + *expiresIn) : std::nullopt;
    if (!refresh) a.refreshToken.reset();
    ASSERT_TRUE(account.writeKeychain(a));
    account.setAccount(a);
  }
  // Returns what the callback reported and checks that the account is idle afterwards. It
  // therefore does not suit a test in which another operation keeps the account busy.
  bool remove() {
    // Stays empty until the callback runs, which keeps "no answer yet" apart from an answer of
    // false.
    std::optional<bool> result;
    account.deleteAccount([&](bool ok) { result = ok; });
    EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(account.busy());
    return result.value_or(false);
  }
  std::size_t count(const std::string& method, const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.method == method && r.path == path;
    return n;
  }
  // Lists the authorization of each deletion in the order sent. A deletion without that header
  // makes at() throw and so fails the test.
  std::vector<std::string> bearers() {
    std::vector<std::string> tokens;
    for (const auto& r : server.requests()) {
      if (r.method == "DELETE") tokens.push_back(r.headers.at("authorization"));
    }
    return tokens;
  }
  // Scripts a single successful renewal. The new refresh token is named after the access token:
  // "at-x" comes with "rt-at-x".
  void renewalGives(const std::string& access) {
    server.script("POST", kRefresh,
                  ScriptedAnswer::json(200, R"({"ok":true,"session":{"accessToken":")" + secret(access) +
                                                R"(","refreshToken":")" + secret("rt-" + access) + R"("}})"));
  }

  AccountTestServer server{kHost};
  std::shared_ptr<secure::MemoryKeychainStore> store = std::make_shared<secure::MemoryKeychainStore>();
  TestApp own = makeApp(store, "tolvane");
  // Must stay below own, because context() reads it during construction.
  AmbrelAccount account{context()};
};

TEST_F(AmbrelDeletionTest, ASuccessSignsOutEverywhereAndSaysSo) {
  signIn(3600);
  // Copied now, since the account is gone once the deletion succeeds.
  const std::string token = *account.account()->accessToken;
  // Planted so that the check below proves a success clears an older error.
  account.setDeleteError("earlier failure");
  EXPECT_TRUE(remove());
  EXPECT_FALSE(account.account());
  EXPECT_FALSE(account.readKeychain());
  EXPECT_FALSE(account.deleteError());
  EXPECT_EQ(account.status(), AmbrelAccount::Status::init_text_isError("Your account was deleted.", false));
  EXPECT_EQ(bearers(), std::vector<std::string>{"Bearer " + token});
  // A token with an hour left is used as it is.
  EXPECT_EQ(count("POST", kRefresh), 0u);
}

TEST_F(AmbrelDeletionTest, TokensAboutToExpireOrMissingAreRenewedFirstAndNotRetried) {
  for (const std::optional<double> expiresIn : {std::optional<double>(30), std::optional<double>()}) {
    SCOPED_TRACE(expiresIn ? "30 s left" : "no expiry");
    // Serves as the base for counting and makes the token names distinct: the first pass starts at
    // 0 requests and uses "at-pre-0", the second starts at 2 and uses "at-pre-2".
    const std::size_t before = server.requests().size();
    signIn(expiresIn);
    renewalGives("at-pre-" + std::to_string(before));
    // The token was renewed just before, so this refusal is final. A second renewal or deletion
    // would push the count above two.
    server.script("DELETE", "account", ScriptedAnswer::json(401, R"({"ok":false,"error":"invalid_token"})"));
    EXPECT_FALSE(remove());
    EXPECT_EQ(account.deleteError(), kEnded);
    EXPECT_EQ(server.requests().size(), before + 2);  // one renewal, one deletion
    EXPECT_EQ(bearers().back(), "Bearer at-pre-" + std::to_string(before));
    EXPECT_TRUE(account.account());
  }
  // A refresh token alone: renewed before the deletion, which then succeeds.
  AmbrelAccountInfo refreshOnly = sampleAccount("d2");
  refreshOnly.accessToken.reset();
  refreshOnly.accessExpiresAt.reset();
  ASSERT_TRUE(account.writeKeychain(refreshOnly));
  account.setAccount(refreshOnly);
  renewalGives("at-only-3Xv");
  EXPECT_TRUE(remove());
  EXPECT_EQ(bearers().back(), "Bearer at-only-3Xv");
}

TEST_F(AmbrelDeletionTest, AStaleTokenIsRenewedOnceAndRetriedOnce) {
  signIn(3600);
  renewalGives("at-retry-6Jw");
  // Two refusals: the first leads to the renewal, the second meets the retry and ends the attempt.
  server.script("DELETE", "account", ScriptedAnswer::json(401, R"({"ok":false,"error":"invalid_token"})"));
  server.script("DELETE", "account", ScriptedAnswer::json(401, R"({"ok":false,"error":"invalid_token"})"));
  EXPECT_FALSE(remove());
  EXPECT_EQ(account.deleteError(), kEnded);
  EXPECT_EQ(count("DELETE", "account"), 2u);
  EXPECT_EQ(count("POST", kRefresh), 1u);
  EXPECT_EQ(bearers().back(), "Bearer at-retry-6Jw");

  // The retry's answer is judged like the first: here a success.
  signIn(3600);
  renewalGives("at-retry2-1Ns");
  // Only the first deletion is refused here; the retry gets the server's default answer, a
  // success.
  server.script("DELETE", "account", ScriptedAnswer::json(401, R"({"ok":false,"error":"invalid_token"})"));
  EXPECT_TRUE(remove());
  // Totals include the first half of the test: 2 + 2 deletions and 1 + 1 renewals.
  EXPECT_EQ(count("DELETE", "account"), 4u);
  EXPECT_EQ(count("POST", kRefresh), 2u);
}

TEST_F(AmbrelDeletionTest, EachFailureEndsWithItsOneSentenceAndKeepsTheSignIn) {
  const std::string noToken =
      "To delete this account, sign out and sign in again, then choose Delete account. You can also delete it at " +
      kHost + "/account/delete.";
  // Each row fills either deletion or renewal. Only the code invalid_token leads to a renewal, so
  // a 401 with another code or none stops after one request. A refusal can also arrive with status
  // 200, in which case the body decides.
  const struct {
    const char* label;
    std::optional<ScriptedAnswer> deletion;
    std::optional<ScriptedAnswer> renewal;  // the first deletion is then refused as a stale token
    std::string sentence;
    std::size_t requests;
  } cases[] = {
      {"401 without a code", ScriptedAnswer::json(401, "{}"), std::nullopt, kEnded, 1},
      {"401 expired", ScriptedAnswer::json(401, R"({"error":"expired"})"), std::nullopt, kEnded, 1},
      {"rate limited", ScriptedAnswer::json(200, R"({"ok":false,"error":"rate_limited"})"), std::nullopt,
       "Too many attempts. Please try again in a while.", 1},
      {"renewal ended", std::nullopt, ScriptedAnswer::json(401, "{}"), kEnded, 2},
      {"renewal refused", std::nullopt, ScriptedAnswer::json(200, R"({"ok":false,"error":"rate_limited"})"),
       "Too many attempts. Please try again in a while.", 2},
      {"no connection", ScriptedAnswer{200, "{\"ok\":true,\"pad\":\"0123456789\"}", "application/json", {}, true, {}},
       std::nullopt, "No connection. Check your internet connection and try again.", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    signIn(3600);
    // Kept whole, so the comparison after the failure covers the tokens as well as the account's
    // identity.
    const auto signedIn = account.account();
    const std::size_t before = server.requests().size();
    if (c.renewal) {
      server.script("DELETE", "account", ScriptedAnswer::json(401, R"({"error":"invalid_token"})"));
      server.script("POST", kRefresh, *c.renewal);
    } else {
      server.script("DELETE", "account", *c.deletion);
    }
    EXPECT_FALSE(remove());
    EXPECT_EQ(account.deleteError(), c.sentence);
    EXPECT_EQ(server.requests().size(), before + c.requests);
    EXPECT_EQ(account.account(), signedIn);
    EXPECT_TRUE(account.readKeychain());
  }
  // Renewal with nothing stored to renew with.
  signIn(30, false);
  // With 30 s left the token would be renewed first, but the refresh token was removed, so the
  // user is sent to sign in again.
  EXPECT_FALSE(remove());
  EXPECT_EQ(account.deleteError(), noToken);

  // No token at all: the sentence names the server's host, and nothing is sent.
  AmbrelAccountInfo bare = sampleAccount("d3");
  bare.accessToken.reset();
  bare.refreshToken.reset();
  account.setAccount(bare);
  const std::size_t before = server.requests().size();
  std::vector<AmbrelAccount::Property> changes;
  // Added after setAccount, so the list holds only what the deletion itself changes.
  account.addWillChangeObserver([&](AmbrelAccount::Property p) { changes.push_back(p); });
  EXPECT_FALSE(remove());
  EXPECT_EQ(account.deleteError(), noToken);
  // Busy is not touched, because the missing tokens are noticed before any work starts. The
  // sentence is announced although deleteError already held the same text.
  EXPECT_EQ(changes, std::vector<AmbrelAccount::Property>{AmbrelAccount::Property::deleteError});
  EXPECT_EQ(server.requests().size(), before);
}

TEST_F(AmbrelDeletionTest, NothingHappensWhileBusyOrSignedOut) {
  std::vector<AmbrelAccount::Property> changes;
  account.addWillChangeObserver([&](AmbrelAccount::Property p) { changes.push_back(p); });
  EXPECT_FALSE(remove());  // signed out
  signIn(3600);
  account.setBusy(Busy::of(Busy::Kind::codeVerify));
  // Drops the changes caused by the setup above.
  changes.clear();
  std::optional<bool> result;
  account.deleteAccount([&](bool ok) { result = ok; });
  // Checked without pumping: a refused deletion must call back before deleteAccount returns.
  EXPECT_EQ(result, false);
  EXPECT_TRUE(changes.empty());
  // The refusal must not clear the busy state that belongs to the other operation.
  EXPECT_EQ(account.busy(), Busy::of(Busy::Kind::codeVerify));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
