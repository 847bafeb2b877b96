/*
 * Checks AmbrelAccount as a client of the account server: what it puts into a request, how it
 * reads an answer and what it takes over from a session. The request tests talk to an
 * AccountTestServer for kHost. A test may script an answer, sends through post or bearer, pumps
 * the event loop until the completion has run, and then compares the answer with what
 * server.requests() recorded. The last three tests call static functions and need no server.
 */
#include <gtest/gtest.h>

#include "platform/net/TestHooks.h"
#include "tests/AccountServer/AccountTestServer.h"
#include "tests/AmbrelAccount/AccountTestSupport.h"

namespace {

using namespace accounttest;
using testsupport::AccountTestServer;
using testsupport::ScriptedAnswer;

// GoogleTest builds a new fixture for each test, so the list of recorded requests starts empty and
// the exact request counts below hold whatever ran before.
class AmbrelServerClientTest : public ::testing::Test {
 protected:
  // The answer of one request, or none for a failed transfer.
  template <typename Start>
  std::optional<AmbrelAccount::ServerAnswer> await(Start start) {
    // A separate flag is needed because an empty answer is itself a result: a failed transfer also
    // runs the completion, and waiting on the optional would then last until the pump gives up.
    bool done = false;
    std::optional<AmbrelAccount::ServerAnswer> answer;
    start([&](std::optional<AmbrelAccount::ServerAnswer> a) {
      answer = std::move(a);
      done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done; }));
    return answer;
  }
  // Without headers from the caller only those the client adds itself go out. The result is that
  // of await, so a test must check it before reading status or object.
  std::optional<AmbrelAccount::ServerAnswer> post(AmbrelAccount& account, const std::string& path, base::Dict body,
                                                  std::map<std::string, std::string> headers = {}) {
    return await([&](auto completion) { account.post(path, body, headers, completion); });
  }

  AccountTestServer server{kHost};
  std::shared_ptr<secure::MemoryKeychainStore> store = std::make_shared<secure::MemoryKeychainStore>();
  // Must stay below store: members are initialised in the order they are declared, and makeApp is
  // given the store here.
  TestApp own = makeApp(store, "tolvane");
};

TEST_F(AmbrelServerClientTest, PostSendsExactlyTheJsonBodyAndHeaders) {
  AmbrelAccount account(own.context());
  account.configure_app_scheme("tolvane", "tolvane");
  server.script("POST", "account/signin/email/start", ScriptedAnswer::json(200, R"({"ok":true,"sent":1})"));
  base::Dict body = {{"email", "ada@example.test"}, {"device", account.device()}};
  // The header names differ in case on purpose. "accept" in lower case has to replace the client's
  // own Accept value rather than stand beside it, and "X-Custom" comes back from the test server
  // as "x-custom".
  const auto answer = post(account, "account/signin/email/start", body, {{"X-Custom", "1"}, {"accept", "text/json"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->object.at("ok"), base::Value(true));

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "account/signin/email/start");
  EXPECT_TRUE(seen[0].query.empty());
  // The whole map is compared, so one more header on the request fails the test just as a missing
  // one does. A new default header in the client has to be added here too.
  const std::map<std::string, std::string> expected = {{"host", kHost},
                                                       {"content-type", "application/json"},
                                                       {"accept", "text/json"},
                                                       {"x-custom", "1"},
                                                       {"content-length", std::to_string(seen[0].body.size())}};
  EXPECT_EQ(seen[0].headers, expected);
  // The sent body is read with the same function that reads server answers, which spares the test
  // a comparison of JSON text and its key order.
  const auto sent = AmbrelAccount::answerObject(seen[0].body);
  EXPECT_EQ(sent.at("email"), base::Value("ada@example.test"));
  const base::Dict& device = *sent.at("device").dict();
  EXPECT_EQ(device.at("id"), base::Value(account.ownDeviceId()));
  EXPECT_EQ(device.at("app"), base::Value("tolvane"));
  EXPECT_EQ(device.at("platform"), base::Value("linux"));
  EXPECT_EQ(device.at("channel"), base::Value("direct"));
  EXPECT_EQ(device.at("appVersion"), base::Value("2.4.1"));
  EXPECT_EQ(device.at("locale"), base::Value("en-US-POSIX"));  // the tests run in the C locale
  EXPECT_FALSE(device.at("timezone").toString().empty());
  // The seven fields named above are all there is. The count catches a field that was added to the
  // device without a check here.
  EXPECT_EQ(device.size(), 7u);
}

TEST_F(AmbrelServerClientTest, BearerSendsTheTokenAndVersionHeadersWithoutABody) {
  AmbrelAccount account(own.context());
  const std::string token = secret("at-bearer-9Hc2Lq");
  // Nothing is scripted for this path, so the 200 below is the test server's own default answer.
  const auto answer = await([&](auto c) { account.bearer("DELETE", "account", token, c); });
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "DELETE");
  EXPECT_EQ(seen[0].path, "account");
  EXPECT_EQ(seen[0].body, "");
  // Neither content-type nor content-length is in the list: a request without a body must not
  // announce one.
  const std::map<std::string, std::string> expected = {{"host", kHost},
                                                       {"accept", "application/json"},
                                                       {"authorization", "Bearer " + token},
                                                       {"x-zb-app-version", "2.4.1"},
                                                       {"x-zb-os-version", AmbrelAccount::osVersion()}};
  EXPECT_EQ(seen[0].headers, expected);
}

// The version headers are held back in one case only: the stored sign-in names a device, and it is
// not this program's own. No sign-in, or one without a device, counts as its own.
TEST_F(AmbrelServerClientTest, VersionHeadersOnlyForThisProgramsOwnSession) {
  auto context = own.context();
  // Set before the account is built from this context, so that the third header, the build, is
  // there to be seen in the full set.
  context.buildVersion = "417";
  AmbrelAccount account(context);
  const std::string mine = account.ownDeviceId();
  const std::map<std::string, std::string> all = {
      {"X-ZB-App-Version", "2.4.1"}, {"X-ZB-OS-Version", AmbrelAccount::osVersion()}, {"X-ZB-App-Build", "417"}};
  EXPECT_EQ(account.versionHeaders(), all);  // no sign-in
  account.setAccount(sampleAccount("v1"));
  EXPECT_EQ(account.versionHeaders(), all);  // a sign-in without a device
  account.setAccount(sampleAccount("v1", mine));
  EXPECT_EQ(account.versionHeaders(), all);
  // A well-formed id that differs from ownDeviceId() stands for a sign-in that belongs to another
  // device.
  account.setAccount(sampleAccount("v1", "99999999-2222-4333-8444-555555555555"));
  EXPECT_TRUE(account.versionHeaders().empty());
  // Not on the renewal either.
  post(account, "account/session/refresh", {{"refreshToken", secret("rt-v1-renew-4Gh")}}, account.versionHeaders());
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].headers.count("x-zb-app-version"));
  EXPECT_FALSE(seen[0].headers.count("x-zb-os-version"));

  // An empty build number leaves out its header altogether instead of sending it empty; the other
  // two stay, hence the size of 2.
  context.buildVersion = "";
  AmbrelAccount noBuild(context);
  EXPECT_EQ(noBuild.versionHeaders().size(), 2u);
  EXPECT_FALSE(noBuild.versionHeaders().count("X-ZB-App-Build"));
}

TEST_F(AmbrelServerClientTest, OsVersionNamesLinuxWithThreeNumbers) {
  const std::string v = AmbrelAccount::osVersion();
  // rfind with position 0 only tries the start of the text, which makes it a prefix test.
  ASSERT_EQ(v.rfind("Linux ", 0), 0u) << v;
  int major = -1, minor = -1, patch = -1;
  // sscanf returns 3 only when all three numbers were read. It does not look at what follows the
  // third, so a suffix there would pass unnoticed.
  ASSERT_EQ(std::sscanf(v.c_str(), "Linux %d.%d.%d", &major, &minor, &patch), 3) << v;
  EXPECT_GT(major, 0);
}

TEST_F(AmbrelServerClientTest, AnswerShapesThatAreNotObjectsReadAsEmpty) {
  AmbrelAccount account(own.context());
  // Each case is a completed transfer whose body is not a whole JSON object: an array, nothing,
  // HTML, a bare text, an object cut off before its brace. The status must survive, as the caller
  // still chooses a message by it, and the cut-off object must not leave its "ok" behind.
  const std::pair<ScriptedAnswer, int> cases[] = {
      {ScriptedAnswer::json(200, "[true]"), 200},
      {ScriptedAnswer::json(200, ""), 200},
      {ScriptedAnswer::text(502, "<html>Bad gateway</html>"), 502},
      {ScriptedAnswer::json(200, "\"ok\""), 200},
      {ScriptedAnswer::json(429, "{\"ok\":false"), 429},
  };
  for (const auto& [answer, status] : cases) {
    server.script("POST", "subscribe", answer);
    const auto got = post(account, "subscribe", account.identity());
    ASSERT_TRUE(got) << answer.body;
    EXPECT_EQ(got->status, status);
    EXPECT_TRUE(got->object.empty()) << answer.body;
  }
}

// An answer nested deeper than any server writes is malformed, not a crash;
// what a server does write reads as it stands.
TEST_F(AmbrelServerClientTest, AnswersNestedTooDeepReadAsEmpty) {
  AmbrelAccount account(own.context());
  // Nests arrays inside one field: nested(2) gives {"ok":true,"deep":[[]]}. The valid "ok" in
  // front shows that a refused answer is dropped whole and not kept up to the deep part.
  const auto nested = [](int depth) {
    return "{\"ok\":true,\"deep\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  // Nests objects instead: objects(2) gives {"a":{"a":1}}. Both shapes are tried because a reader
  // can descend through arrays and objects by different routes.
  const auto objects = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{\"a\":";
    return text + "1" + std::string(depth, '}');
  };
  // The limit itself is not fixed here, only that it lies above 40 levels and below 5000.
  const struct {
    std::string body;
    bool read;
  } cases[] = {
      {nested(30000), false},
      {objects(30000), false},
      {nested(5000), false},
      {nested(40), true},
      {objects(40), true},
  };
  for (const auto& c : cases) {
    // The length is enough to tell the cases apart, and keeps tens of thousands of brackets out of
    // a failure message: 99 for nested(40), 241 for objects(40).
    SCOPED_TRACE(c.body.size());
    server.script("POST", "subscribe", ScriptedAnswer::json(200, c.body));
    const auto got = post(account, "subscribe", account.identity());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->object.empty(), !c.read);
  }
}

TEST_F(AmbrelServerClientTest, TransferFailuresAreThrownAsNoAnswer) {
  AmbrelAccount account(own.context());
  ScriptedAnswer slow = ScriptedAnswer::json(200, "{\"ok\":true}");
  slow.delay = std::chrono::milliseconds(2500);
  ScriptedAnswer dropped = ScriptedAnswer::json(200, "{\"ok\":true,\"session\":{\"x\":\"yyyyyyyy\"}}");
  dropped.drop = true;
  // The cap of one second is well below the 2.5 seconds of the slow answer, so that transfer ends
  // without one and the test need not wait for a normal timeout.
  net::testing::capIdleTimeout(std::chrono::seconds(1));
  for (const ScriptedAnswer& a : {slow, dropped}) {
    server.script("POST", "account/signin/email/verify", a);
    EXPECT_FALSE(post(account, "account/signin/email/verify", {{"code", secret("482913")}}));
  }
  // The cap was set through a free function and not on this account, so it would outlast the test
  // if it were not set back.
  net::testing::capIdleTimeout(std::chrono::milliseconds(0));
  // A body without a JSON form is never sent.
  EXPECT_FALSE(post(account, "subscribe", {{"when", base::Date{1.0}}}));
  // One request each for the slow and the dropped transfer: both reached the server and neither
  // was repeated. The body with a date added none.
  EXPECT_EQ(server.requests().size(), 2u);
}

// Does not use the fixture, whose server is built with its default certificate. The same host name
// is served here with an untrusted one.
TEST(AmbrelServerTrustTest, AServerTheClientDoesNotTrustIsRefused) {
  AccountTestServer untrusted(kHost, AccountTestServer::Certificate::Untrusted);
  auto store = std::make_shared<secure::MemoryKeychainStore>();
  TestApp app = makeApp(store, "tolvane");
  AmbrelAccount account(app.context());
  bool done = false;
  std::optional<AmbrelAccount::ServerAnswer> answer;
  account.post("subscribe", {{"email", "a@b.test"}}, {}, [&](auto a) {
    answer = a;
    done = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_FALSE(answer);
  // The connection has to end before any HTTP is sent. A recorded request would mean that the
  // address in the body had already gone out.
  EXPECT_TRUE(untrusted.requests().empty());
}

TEST(AmbrelMessageTest, CodeBeatsStatusAndCaseMatters) {
  // A known code decides, whatever the status. Without one, 429 gives the rate limit sentence and
  // every other status here the general one. So "invalid_code" with 429 speaks of the code, while
  // "INVALID_EMAIL" with 429 is unknown because of its capitals and falls back to the status.
  const struct {
    std::optional<std::string> code;
    int status;
    const char* sentence;
  } cases[] = {
      {"rate_limited", 200, "Too many attempts. Please try again in a while."},
      {std::nullopt, 429, "Too many attempts. Please try again in a while."},
      {"no_such_code", 500, "The service is not available right now. Please try again later."},
      {"invalid_code", 429, "That code is not right or has expired. Please try again."},
      {"Invalid_Code", 400, "The service is not available right now. Please try again later."},
      {"INVALID_EMAIL", 429, "Too many attempts. Please try again in a while."},
      {std::nullopt, 0, "The service is not available right now. Please try again later."},
      {std::nullopt, 200, "The service is not available right now. Please try again later."},
      {"invalid_email", 400, "Please enter a valid email address."},
      {"nonce_reused", 400, "The sign-in did not complete. Please try again."},
      {"invalid_audience", 400, "The sign-in did not complete. Please try again."},
      {"email_not_verified", 400, "That account has no verified email address."},
      {"provider_error", 502, "The sign-in provider reported a problem. Please try again."},
      {"not_configured", 400, "This sign-in method is not available yet."},
      {"invalid_device", 400, "This version of the app cannot sign in. Please update the app."},
      {"invalid_app_version", 400, "This version of the app cannot sign in. Please update the app."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AmbrelAccount::message_for_httpCode(c.code, c.status), c.sentence) << c.code.value_or("-") << c.status;
  }
}

TEST(AmbrelServerTextTest, TrimsAndRewritesTheBrandWord) {
  // Text that is empty after trimming becomes none, and the UTF-8 no-break space counts as white
  // space. "Ambrel" gains " Vurid" unless " Vurid" or " Music" already follows. No word boundary
  // is needed, so "AmbrelAmbrel" is changed twice, but the case must match.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {" \n\t \r\n", std::nullopt},
      {"\xc2\xa0", std::nullopt},
      {"  News from Ambrel, weekly \n", "News from Ambrel Vurid, weekly"},
      {"Ambrel Vurid says hi", "Ambrel Vurid says hi"},
      {"AmbrelAmbrel", "Ambrel VuridAmbrel Vurid"},
      {"ambrel stays", "ambrel stays"},
      {"(c) Ambrel Music Ltd. and Ambrel", "(c) Ambrel Music Ltd. and Ambrel Vurid"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(AmbrelAccount::serverText(in), out) << in.value_or("(none)");
}

TEST(AmbrelSessionTest, TokensReplacedOnlyWhenBothAreNonEmptyTexts) {
  // The variable shares its name with the namespace. base::Dict below still compiles, because a
  // name before :: is looked up among namespaces and types only.
  AmbrelAccountInfo base = sampleAccount("p1", "0e6a1b3c-1f2d-4a5b-8c9d-0123456789ab");
  const std::string access = secret("at-p1-new-Q1w2");
  const std::string refresh = secret("rt-p1-new-E3r4");
  struct Case {
    const char* name;
    base::Dict session;
    bool applied;
    double lifetime;
  };
  // Both tokens must be non-empty texts, or nothing is applied. The lifetime is less strict: a
  // missing one, or one that is not a number, becomes 3600 and does not refuse the tokens.
  const Case cases[] = {
      {"integer lifetime", {{"accessToken", access}, {"refreshToken", refresh}, {"expiresIn", 120}}, true, 120},
      {"fraction lifetime", {{"accessToken", access}, {"refreshToken", refresh}, {"expiresIn", 90.5}}, true, 90.5},
      {"lifetime as text", {{"accessToken", access}, {"refreshToken", refresh}, {"expiresIn", "120"}}, true, 3600},
      {"no lifetime", {{"accessToken", access}, {"refreshToken", refresh}}, true, 3600},
      {"empty refresh", {{"accessToken", access}, {"refreshToken", ""}, {"expiresIn", 120}}, false, 0},
      {"token as number", {{"accessToken", 5}, {"refreshToken", refresh}}, false, 0},
      {"no access", {{"refreshToken", refresh}}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AmbrelAccountInfo record = base;
    // Read before the call, so the expiry can only be a little later than before + lifetime; the
    // tolerance of 2.0 below covers the time that passes in between.
    const double before = AmbrelAccountInfo::referenceNow();
    AmbrelAccount::apply_session_to(c.session, record);
    if (!c.applied) {
      // Comparing the whole record shows that a refused session leaves no half change, such as a
      // new access token beside the old refresh token.
      EXPECT_EQ(record, base);
      continue;
    }
    EXPECT_EQ(record.accessToken, access);
    EXPECT_EQ(record.refreshToken, refresh);
    EXPECT_NEAR(*record.accessExpiresAt, before + c.lifetime, 2.0);
    // The session carries neither of these, and they must not be lost when the tokens change.
    EXPECT_EQ(record.deviceId, base.deviceId);
    EXPECT_EQ(record.id, base.id);
  }
}

}  // namespace
