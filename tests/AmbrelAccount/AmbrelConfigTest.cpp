/*
 * Fetches the configuration from a scripted test server and checks what an account derives from
 * it: two sign-in flags, a privacy address, a title and a note. A test scripts the server's answer
 * first, then calls fetch, which keeps the request alive and pumps the main queue until the answer
 * was handled. Observers added to the account count the announced changes, so the tests can tell a
 * published configuration from one that was dropped.
 */
#include <gtest/gtest.h>

#include "platform/base/MainQueue.h"
#include "tests/AccountServer/AccountTestServer.h"
#include "tests/AmbrelAccount/AccountTestSupport.h"

namespace {

using namespace accounttest;
using testsupport::AccountTestServer;
using testsupport::ScriptedAnswer;

// Expected wherever a document brings no usable note of its own.
const std::string kFallbackNote = "New versions and news from Ambrel Vurid, by email.";

// Bundles the five derived values so that one comparison covers a whole table row. The defaulted
// equality picks up a new field by itself, but derived() and the printing operator must be
// extended by hand.
struct Derived {
  bool google;
  bool apple;
  std::string privacy;
  std::string title;
  std::string note;
  bool operator==(const Derived&) const = default;
};

// GoogleTest finds this operator through the namespace of Derived and uses it to print both sides
// of a failed comparison; the flags appear as 0 or 1.
std::ostream& operator<<(std::ostream& os, const Derived& d) {
  return os << d.google << " " << d.apple << " " << d.privacy << " | " << d.title << " | " << d.note;
}

// The braces fill Derived by position. The two flags have the same type, so swapping them would
// still compile.
Derived derived(const AmbrelAccount& a) { return {a.googleAvailable(), a.appleAvailable(), a.privacyURL(), a.title(), a.note()}; }

class AmbrelConfigTest : public ::testing::Test {
 protected:
  // Fetches once and waits until the server answered and the answer was handled.
  void fetch(AmbrelAccount& account) {
    // The handle has to live until the answer is handled: the cancellation test below shows that
    // dropping it early publishes nothing.
    auto handle = account.loadConfig();
    // A fatal assertion in a helper leaves only the helper, so the calling test goes on with its
    // own checks after a timeout.
    ASSERT_TRUE(pumpUntil([&] { return handle->finished(); }));
  }

  AccountTestServer server{kHost};
  std::shared_ptr<secure::MemoryKeychainStore> store = std::make_shared<secure::MemoryKeychainStore>();
  TestApp own = makeApp(store, "tolvane");
};

TEST_F(AmbrelConfigTest, DocumentsGiveTheirDerivedValues) {
  const std::string fallback = AmbrelAccount::fallbackPrivacyURL();
  // Google counts only under webMethods, while apple counts under either key. The privacy address
  // is trimmed and must then begin with a lower-case https scheme, so the upper-case row falls
  // back. A title of three blanks counts as absent, and unknown keys are ignored.
  const struct {
    const char* doc;
    Derived expected;
  } cases[] = {
      {"{}", {false, false, fallback, "Get updates", kFallbackNote}},
      {R"({"webMethods":{"google":true}})", {true, false, fallback, "Get updates", kFallbackNote}},
      {R"({"nativeMethods":{"apple":true}})", {false, true, fallback, "Get updates", kFallbackNote}},
      {R"({"nativeMethods":{"google":true}})", {false, false, fallback, "Get updates", kFallbackNote}},
      {R"({"webMethods":{"apple":true,"google":false}})", {false, true, fallback, "Get updates", kFallbackNote}},
      {R"({"privacyUrl":" \n https://ambrelmusic.com/p \n"})", {false, false, "https://ambrelmusic.com/p", "Get updates", kFallbackNote}},
      {R"({"privacyUrl":"http://ambrelmusic.com/p"})", {false, false, fallback, "Get updates", kFallbackNote}},
      {R"({"privacyUrl":"HTTPS://ambrelmusic.com/p"})", {false, false, fallback, "Get updates", kFallbackNote}},
      {R"({"privacyUrl":"ambrelmusic.com/p"})", {false, false, fallback, "Get updates", kFallbackNote}},
      {R"({"privacyUrl":""})", {false, false, fallback, "Get updates", kFallbackNote}},
      {R"({"privacyUrl":"javascript:alert(1)//https:"})", {false, false, fallback, "Get updates", kFallbackNote}},
      {R"({"text":{"title":"   ","note":" Hello from Ambrel "}})", {false, false, fallback, "Get updates", "Hello from Ambrel Vurid"}},
      {R"({"text":null,"extra":{"deep":[1]},"webMethods":{"google":true,"other":1}})", {true, false, fallback, "Get updates", kFallbackNote}},
      {R"({"text":{"title":"<b>Join</b>"}})", {false, false, fallback, "<b>Join</b>", kFallbackNote}},
  };
  for (const auto& c : cases) {
    server.script("GET", "config", ScriptedAnswer::json(200, c.doc));
    // A new account for each row, so no value can carry over from the row before.
    AmbrelAccount account(own.context());
    fetch(account);
    // Checked first because a row made of fallback values would not show by itself that the
    // document was accepted.
    ASSERT_TRUE(account.config()) << c.doc;
    EXPECT_EQ(derived(account), c.expected) << c.doc;
  }
}

TEST_F(AmbrelConfigTest, RequestIsAPlainGetOfConfig) {
  AmbrelAccount account(own.context());
  fetch(account);
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "config");
  // The whole header map is compared, so one extra header, such as an authorization, fails the
  // test.
  const std::map<std::string, std::string> expected = {{"host", kHost}, {"accept", "application/json"}};
  EXPECT_EQ(seen[0].headers, expected);
}

TEST_F(AmbrelConfigTest, FailedFetchesKeepThePreviousConfiguration) {
  AmbrelAccount account(own.context());
  server.script("GET", "config", ScriptedAnswer::json(200, R"({"webMethods":{"google":true}})"));
  fetch(account);
  ASSERT_TRUE(account.googleAvailable());
  // Taken after a success, so that each failure below has something it could wrongly replace.
  const auto kept = account.config();
  int announced = 0;
  // Registered after the first fetch, so that success is not counted. The comparison adds 1 for a
  // config change and 0 for another property.
  account.addWillChangeObserver([&](AmbrelAccount::Property p) { announced += p == AmbrelAccount::Property::config; });
  // One value of the wrong type rejects the document as a whole: the row with the app that lacks a
  // slug also carries a valid google flag, and still nothing of it is taken.
  const ScriptedAnswer failures[] = {
      ScriptedAnswer::json(204, ""),
      ScriptedAnswer::json(200, ""),
      ScriptedAnswer::json(500, "{}"),
      ScriptedAnswer::text(200, "<html></html>"),
      ScriptedAnswer::json(200, "[{}]"),
      ScriptedAnswer::json(200, R"({"webMethods":{"google":"true"}})"),
      ScriptedAnswer::json(200, R"({"webMethods":{"google":1}})"),
      ScriptedAnswer::json(200, R"({"webMethods":{"google":true},"apps":[{"name":"No slug"}]})"),
      ScriptedAnswer::json(200, R"({"apps":[{"slug":"a","platforms":["mac",1]}]})"),
      ScriptedAnswer::json(200, R"({"apps":{"slug":"a"}})"),
      ScriptedAnswer::json(200, R"({"text":"hello"})"),
      ScriptedAnswer::json(200, R"({"privacyUrl":5})"),
  };
  for (const auto& f : failures) {
    server.script("GET", "config", f);
    fetch(account);
    EXPECT_EQ(account.config(), kept) << f.status << " " << f.body;
  }
  EXPECT_EQ(announced, 0);
}

TEST_F(AmbrelConfigTest, EverySuccessIsAnnouncedAndReplacesTheWhole) {
  AmbrelAccount account(own.context());
  int announced = 0;
  account.addWillChangeObserver([&](AmbrelAccount::Property p) { announced += p == AmbrelAccount::Property::config; });
  // A default answer serves repeated requests, so both fetches get the same document. The second
  // is announced as well, which makes two although nothing differs.
  server.setDefault("GET", "config", ScriptedAnswer::json(200, R"({"webMethods":{"google":true}})"));
  fetch(account);
  fetch(account);
  EXPECT_EQ(announced, 2);
  server.setDefault("GET", "config", ScriptedAnswer::json(200, R"({"nativeMethods":{"apple":true}})"));
  fetch(account);
  // The new document does not mention google. Merging it into the old one would have left the flag
  // true.
  EXPECT_FALSE(account.googleAvailable());
  EXPECT_TRUE(account.appleAvailable());
}

TEST_F(AmbrelConfigTest, CancelledFetchPublishesNothing) {
  AmbrelAccount account(own.context());
  ScriptedAnswer slow = ScriptedAnswer::json(200, R"({"webMethods":{"google":true}})");
  // Long enough for the handle to be dropped while the answer is still pending.
  slow.delay = std::chrono::milliseconds(600);
  server.script("GET", "config", slow);
  int announced = 0;
  account.addWillChangeObserver([&](AmbrelAccount::Property) { ++announced; });
  {
    auto handle = account.loadConfig();
    // Waits until the request has reached the server, so that the cancellation hits a running
    // fetch and not one that was never sent.
    ASSERT_TRUE(server.waitForRequests(1));
  }  // the view that asked went away
  // The condition is never true, so the queue runs for the full 1200 ms, twice the answer's delay.
  // A late answer would have time to show itself.
  base::MainQueue::shared().runUntil([] { return false; }, std::chrono::milliseconds(1200));
  EXPECT_FALSE(account.config());
  EXPECT_EQ(announced, 0);
}

}  // namespace
