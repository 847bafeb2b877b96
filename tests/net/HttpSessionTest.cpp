/*
 * Drives net::HttpSession against a local test server for one host and checks both sides of an
 * exchange: the result that the completion gets and the requests that the server recorded. The
 * usual path is to script an answer, build a request with request(), and let send() pump the main
 * queue, where completions are delivered. The two cancel tests call the session directly because
 * they need the task it returns. Tests of time limits shorten the idle limit through a global hook
 * and put it back afterwards.
 */
#include "platform/net/HttpSession.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/base/MainQueue.h"
#include "platform/net/TestHooks.h"
#include "tests/AccountServer/AccountTestServer.h"

namespace {

using testsupport::AccountTestServer;
using testsupport::ScriptedAnswer;

// Has to stay above kBase, which is built from it: globals in one source file are initialised in
// the order they are defined.
const std::string kHost = "api.tolvane.test";
const std::string kBase = "https://" + kHost;

struct Outcome {
  std::optional<net::HttpResult> result;
  int calls = 0;
  bool onMainThread = false;
};

// Sends and pumps the main queue until the completion ran.
Outcome send(net::HttpSession& session, net::HttpRequest request) {
  Outcome out;
  session.send(std::move(request), [&out](net::HttpResult r) {
    out.calls++;
    out.onMainThread = base::MainQueue::isMainThread();
    out.result = std::move(r);
  });
  // The 20 second cap outlasts the 10 second idle limit that request() sets, so a stalled transfer
  // comes back as a result and not as an empty Outcome.
  base::MainQueue::shared().runUntil([&] { return out.result.has_value(); }, std::chrono::seconds(20));
  return out;
}

net::HttpRequest request(const std::string& method, const std::string& path) {
  net::HttpRequest r;
  r.method = method;
  r.url = kBase + "/" + path;
  r.idleTimeout = std::chrono::seconds(10);
  return r;
}

TEST(HttpSessionTest, PostSendsExactlyItsMethodPathHeadersAndBody) {
  AccountTestServer server(kHost);
  server.script("POST", "account/signin/email/start", ScriptedAnswer::json(201, "{\"ok\":true,\"n\":1}"));
  net::HttpSession session;
  auto r = request("POST", "account/signin/email/start");
  r.headers.set("Content-Type", "application/json");
  r.headers.set("Accept", "application/json");
  r.headers.set("accept", "text/plain");  // replaces its namesake
  r.body = "{\"email\":\"a@b.c\"}";
  const Outcome out = send(session, r);

  ASSERT_TRUE(out.result);
  EXPECT_EQ(out.calls, 1);
  EXPECT_TRUE(out.onMainThread);
  EXPECT_EQ(out.result->error, net::HttpError::None);
  EXPECT_EQ(out.result->status, 201);
  EXPECT_EQ(out.result->body, "{\"ok\":true,\"n\":1}");

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "account/signin/email/start");
  EXPECT_EQ(seen[0].body, "{\"email\":\"a@b.c\"}");
  // Compared as a whole map, so a header that the session added on its own would fail the test.
  // Recorded names are in lower case, and content-length is 17 because the JSON body above has 17
  // bytes.
  const std::map<std::string, std::string> expected = {
      {"host", kHost},
      {"content-type", "application/json"},
      {"accept", "text/plain"},
      {"content-length", "17"},
  };
  EXPECT_EQ(seen[0].headers, expected);
}

TEST(HttpSessionTest, FailuresAreReportedAsTheirKind) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    net::HttpError error;
  };
  // The 2.5 second delay outlasts the 1 second idle cap set below; the 10 seconds from request()
  // alone would let this answer through.
  ScriptedAnswer slow = ScriptedAnswer::json(200, "{}");
  slow.delay = std::chrono::milliseconds(2500);
  ScriptedAnswer dropped = ScriptedAnswer::json(200, "{\"ok\":true,\"padding\":\"xxxxxxxxxxxxxxxx\"}");
  dropped.drop = true;
  ScriptedAnswer redirect = ScriptedAnswer::json(302, "");
  redirect.headers["Location"] = kBase + "/elsewhere";
  ScriptedAnswer large = ScriptedAnswer::json(200, std::string(5000, 'x'));
  const Case cases[] = {
      {"idle past the time-out", slow, net::HttpError::Timeout},
      {"dropped connection", dropped, net::HttpError::Transport},
      {"redirect", redirect, net::HttpError::Redirect},
      {"answer over the limit", large, net::HttpError::TooLarge},
  };
  net::testing::capIdleTimeout(std::chrono::seconds(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountTestServer server(kHost);
    server.script("GET", "config", c.answer);
    net::HttpSession session;
    auto r = request("GET", "config");
    r.maxResponseBytes = 4096;
    const Outcome out = send(session, r);
    ASSERT_TRUE(out.result);
    EXPECT_EQ(out.result->error, c.error) << net::httpErrorName(out.result->error);
    // A failed transfer hands over no partial body, even when bytes came in before it failed.
    EXPECT_TRUE(out.result->body.empty());
    // Nothing is followed or retried.
    EXPECT_EQ(server.requests().size(), 1u);
  }
  net::testing::capIdleTimeout(std::chrono::milliseconds(0));
}

// A server that keeps sending, a byte at a time, never stays idle: the whole
// transfer still ends at its own deadline.
TEST(HttpSessionTest, AnAnswerTrickledInEndsAtTheRequestsDeadline) {
  AccountTestServer server(kHost);
  // 42 bytes at one per 250 ms take about 10.5 seconds. Each gap stays well under the 1 second
  // idle cap, so it is the 2 second total limit that has to end the transfer.
  ScriptedAnswer trickled = ScriptedAnswer::json(200, std::string(40, ' ') + "{}");
  trickled.trickle = std::chrono::milliseconds(250);
  server.script("GET", "config", trickled);
  net::testing::capIdleTimeout(std::chrono::seconds(1));
  net::HttpSession session;
  auto r = request("GET", "config");
  r.totalTimeout = std::chrono::seconds(2);
  const auto started = std::chrono::steady_clock::now();
  const Outcome out = send(session, r);
  // Restored before the assertions, because a failing ASSERT leaves the test at once and would
  // carry the cap into later ones.
  net::testing::capIdleTimeout(std::chrono::milliseconds(0));
  ASSERT_TRUE(out.result);
  EXPECT_EQ(out.result->error, net::HttpError::Timeout) << net::httpErrorName(out.result->error);
  EXPECT_TRUE(out.result->body.empty());
  // Less than the 10.5 seconds that the full answer needs, with room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
}

TEST(HttpSessionTest, ServerWithACertificateNotTrustedIsRefused) {
  AccountTestServer server(kHost, AccountTestServer::Certificate::Untrusted);
  net::HttpSession session;
  const Outcome out = send(session, request("GET", "config"));
  ASSERT_TRUE(out.result);
  EXPECT_EQ(out.result->error, net::HttpError::Tls);
  // The TLS handshake fails before any HTTP is written, so the server has no request to record.
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpSessionTest, CertificateForAnotherNameIsRefused) {
  AccountTestServer server(kHost);
  net::HttpSession session;
  auto r = request("GET", "config");
  // The name differs from the server's kHost. Tls and not Connect shows that a connection was made
  // and then rejected.
  r.url = "https://other.tolvane.test/config";
  const Outcome out = send(session, r);
  ASSERT_TRUE(out.result);
  EXPECT_EQ(out.result->error, net::HttpError::Tls);
}

TEST(HttpSessionTest, RequestsThatCannotBeSentAreRefusedUnsent) {
  AccountTestServer server(kHost);
  net::HttpSession session;
  auto plain = request("GET", "config");
  plain.url = "http://" + kHost + "/config";
  auto injected = request("GET", "config");
  // On the wire the line break would end X-A and start a second header, X-B, so the request has to
  // be refused as a whole.
  injected.headers.set("X-A", "1\r\nX-B: 2");
  for (const auto& r : {plain, injected}) {
    const Outcome out = send(session, r);
    ASSERT_TRUE(out.result);
    EXPECT_EQ(out.result->error, net::HttpError::BadRequest);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpSessionTest, CancelledTransferCompletesOnceAsCancelled) {
  AccountTestServer server(kHost);
  ScriptedAnswer slow = ScriptedAnswer::json(200, "{}");
  slow.delay = std::chrono::seconds(3);
  server.script("GET", "config", slow);
  net::HttpSession session;
  Outcome out;
  auto task = session.send(request("GET", "config"), [&out](net::HttpResult r) {
    out.calls++;
    out.result = std::move(r);
  });
  // The server now has the request but holds its answer for 3 seconds, so the cancel reaches a
  // transfer still in flight.
  ASSERT_TRUE(server.waitForRequests(1));
  task->cancel();
  base::MainQueue::shared().runUntil([&] { return out.result.has_value(); }, std::chrono::seconds(10));
  ASSERT_TRUE(out.result);
  EXPECT_EQ(out.result->error, net::HttpError::Cancelled);
  // runUntil stopped at the first result; this drains what is still queued, so that a second
  // completion would be counted.
  base::MainQueue::shared().runPending();
  EXPECT_EQ(out.calls, 1);
}

TEST(HttpSessionTest, CancelAfterTheAnswerArrivedStillReportsCancelled) {
  AccountTestServer server(kHost);
  net::HttpSession session;
  Outcome out;
  auto task = session.send(request("GET", "config"), [&out](net::HttpResult r) { out.result = std::move(r); });
  // Wait until the answer is queued for the main thread, without running it.
  ASSERT_TRUE(server.waitForRequests(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  task->cancel();
  base::MainQueue::shared().runUntil([&] { return out.result.has_value(); }, std::chrono::seconds(10));
  ASSERT_TRUE(out.result);
  // A cancel has to win until the completion runs: a successful result may already be queued, and
  // the caller must still not see it.
  EXPECT_EQ(out.result->error, net::HttpError::Cancelled);
}

TEST(HttpSessionTest, CookiesLastForTheSessionOnly) {
  AccountTestServer server(kHost);
  ScriptedAnswer setsCookie = ScriptedAnswer::json(200, "{}");
  setsCookie.headers["Set-Cookie"] = "sid=abc; Path=/; Secure";
  server.script("GET", "config", setsCookie);
  {
    net::HttpSession session;
    send(session, request("GET", "config"));
    send(session, request("GET", "config"));
  }
  // The server is the same one and only the session is new, so a cookie seen in the third request
  // would have outlived its session.
  net::HttpSession fresh;
  send(fresh, request("GET", "config"));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[0].headers.count("cookie"));
  EXPECT_EQ(seen[1].headers.at("cookie"), "sid=abc");
  EXPECT_FALSE(seen[2].headers.count("cookie"));
}

// No AccountTestServer exists in this test, so the request has to end as a Connect error instead
// of going out to a real host.
TEST(HttpSessionTest, TestBuildsReachNothingWithoutALoopbackServer) {
  net::HttpSession session;
  const Outcome out = send(session, request("GET", "config"));
  ASSERT_TRUE(out.result);
  EXPECT_EQ(out.result->error, net::HttpError::Connect);
}

}  // namespace
