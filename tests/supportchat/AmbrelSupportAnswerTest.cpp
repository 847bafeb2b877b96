/*
 * Checks how the support model turns server answers, missing settings and a shutdown into message
 * states, error texts and resends. Messages go to a local scripted server, while resends wait in a
 * scheduler that the tests fire by hand, so pauses of many seconds pass at once. A test sends,
 * waits until the message is settled or a resend is pending, and then compares the last message,
 * the scheduler's record and the number of requests the server saw. That request count is what
 * shows that nothing extra was sent.
 */
#include <gtest/gtest.h>

#include "platform/net/TestHooks.h"
#include "tests/AccountServer/TestCertificates.h"
#include "tests/supportchat/SupportTestSupport.h"

namespace {

using State = AmbrelSupportMessage::State;
using supporttest::SupportFixture;
using testsupport::ScriptedAnswer;
using namespace std::chrono_literals;

class AmbrelSupportAnswerTest : public ::testing::Test, public SupportFixture {};

// Covers answers that are final on the first attempt. The 2xx cases are sent whatever their body
// holds: an empty body, HTML, an array or a numeric ticket just leaves the ticket out. The 302,
// 400 and 413 cases fail without a resend.
TEST_F(AmbrelSupportAnswerTest, AnAnswerEndsTheMessageAtOnceAsItSays) {
  // Well over the 200 characters shown of a server's error, so the last case expects 200 of them
  // and an ellipsis.
  const std::string longText(1000, 'x');
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    State state;
    std::optional<std::string> ticket;
    // The whole text the user sees. In the markup case the run of newlines and tab becomes one
    // space and the control character goes, which turns the body's error into "<b>no</b> way" with
    // its tags left as text.
    std::optional<std::string> error;
  } cases[] = {
      {"200 with ticket", ScriptedAnswer::json(200, R"({"ticket":"T-1042"})"), State::sent, "T-1042", std::nullopt},
      {"201 without ticket", ScriptedAnswer::json(201, R"({"ok":true})"), State::sent, std::nullopt, std::nullopt},
      {"200 empty body", ScriptedAnswer::json(200, ""), State::sent, std::nullopt, std::nullopt},
      {"200 not JSON", ScriptedAnswer::text(200, "<html>thanks</html>"), State::sent, std::nullopt, std::nullopt},
      {"200 ticket not a text", ScriptedAnswer::json(200, R"({"ticket":42})"), State::sent, std::nullopt, std::nullopt},
      {"200 an array", ScriptedAnswer::json(200, R"(["T-1"])"), State::sent, std::nullopt, std::nullopt},
      {"413", ScriptedAnswer::json(413, ""), State::failed, std::nullopt, "Not sent: the message is too large."},
      {"400 with error", ScriptedAnswer::json(400, R"({"error":"message too short"})"), State::failed, std::nullopt,
       "Not sent: the server answered HTTP 400. (message too short)"},
      {"400 with empty error", ScriptedAnswer::json(400, R"({"error":""})"), State::failed, std::nullopt,
       "Not sent: the server answered HTTP 400."},
      {"400 not JSON", ScriptedAnswer::text(400, "Bad Request"), State::failed, std::nullopt,
       "Not sent: the server answered HTTP 400."},
      {"302 is never followed", ScriptedAnswer::json(302, ""), State::failed, std::nullopt,
       "Not sent: the server answered HTTP 302."},
      // The server's text is shown as one plain line, and no longer than the cap.
      {"400 with markup over lines", ScriptedAnswer::json(400, R"({"error":"<b>no</b>\n\n\tway\u0007"})"),
       State::failed, std::nullopt, "Not sent: the server answered HTTP 400. (<b>no</b> way)"},
      {"400 with a long error", ScriptedAnswer::json(400, R"({"error":")" + longText + R"("})"), State::failed,
       std::nullopt, "Not sent: the server answered HTTP 400. (" + std::string(200, 'x') + "\u2026)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->script("POST", "report", c.answer);
    // The server serves all the cases, so its request list keeps growing and is compared with its
    // length before this one.
    const std::size_t before = server->requests().size();
    ASSERT_TRUE(sendAndSettle(c.name));
    const AmbrelSupportMessage& m = last();
    EXPECT_EQ(m.state, c.state);
    EXPECT_EQ(m.ticket, c.ticket);
    EXPECT_EQ(m.error, c.error);
    EXPECT_EQ(scheduler.pending(), 0u) << "no resend";
    // Exactly one more request: no resend, and for the 302 no second request to another address.
    EXPECT_EQ(server->requests().size(), before + 1);
    EXPECT_EQ(model().canRetry(m), c.state == State::failed);
    // Each outcome is saved.
    EXPECT_EQ(AmbrelSupportMessage::decodeHistory(storedHistory().value_or("")), model().messages());
  }
}

// The pauses before the resends, each after the answer to the attempt before.
const std::vector<std::chrono::milliseconds> kBackOff = {5s, 10s, 20s, 40s};

// Covers failures that may pass: 503, 429 and a refused connection. The message stays in the
// sending state through four resends and fails after the fifth attempt, with the reason of the
// last.
TEST_F(AmbrelSupportAnswerTest, LaterAnswersAreResentFourTimesThenFailWithTheLastReason) {
  const std::string refused = "Not sent: network error (could not connect to the server).";
  struct Case {
    const char* name;
    std::optional<ScriptedAnswer> answer;  // none: the connection is refused
    std::string error;
  } cases[] = {
      {"503", ScriptedAnswer::json(503, R"({"error":"maintenance"})"),
       "Not sent: the server answered HTTP 503. (maintenance)"},
      {"429", ScriptedAnswer::json(429, ""), "Not sent: too many messages in a short time, try again shortly."},
      {"connection refused", std::nullopt, refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read now, because the refused case destroys the server and still needs its port.
    const int port = server->port();
    if (c.answer) {
      // A default answers each of the five attempts, where a scripted answer would serve one.
      server->setDefault("POST", "report", *c.answer);
    } else {
      server.reset();  // nothing listens on the port any more
      // Sends the client to the old port again, so that the attempt is refused there and does not
      // go to the real host.
      net::testing::useLoopbackServer(port, testsupport::testCertificates(supporttest::kHost).caFile);
    }
    // The scheduler's record outlives a case; pauses left from the one before would break the
    // comparison with kBackOff.
    scheduler.entries.clear();
    scheduler.fired = 0;
    const double start = clock;
    ASSERT_TRUE(sendAndSettle(c.name));
    std::vector<double> sentAt = {clock - start};
    // Each pass fires one resend and waits until its answer has either failed the message or
    // scheduled the next.
    while (scheduler.pending() > 0) {
      ASSERT_EQ(last().state, State::sending);
      ASSERT_TRUE(scheduler.fireNext());
      sentAt.push_back(clock - start);
      ASSERT_TRUE(pumpUntil([&] { return last().state != State::sending || scheduler.pending() > 0; }));
    }
    EXPECT_EQ(scheduler.pauses(), kBackOff);
    // Milliseconds since the first attempt, as sums of the pauses: 5000, then 5000 + 10000 =
    // 15000, then 35000, then 75000.
    EXPECT_EQ(sentAt, (std::vector<double>{0, 5000, 15000, 35000, 75000}));
    // There is no server to ask in the refused case. In the others it saw the first attempt and
    // four resends.
    if (server) {
      EXPECT_EQ(server->requests().size(), 5u);
    }
    EXPECT_EQ(last().state, State::failed);
    EXPECT_EQ(last().error, c.error);
    EXPECT_TRUE(model().canRetry(last()));
    // Gives the next case a listening server with an empty request list, which the count of five
    // depends on.
    restartServer();
  }
}

TEST_F(AmbrelSupportAnswerTest, AResentMessageThatIsThenAcceptedIsSent) {
  // Scripted answers are used up in order: the 500 meets the first attempt and the 200 the resend.
  server->script("POST", "report", ScriptedAnswer::json(500, ""));
  server->script("POST", "report", ScriptedAnswer::json(200, R"({"ticket":"T-7"})"));
  ASSERT_TRUE(sendAndSettle("hello"));
  EXPECT_EQ(last().state, State::sending);
  // A message that waits for its resend still counts as sending, so it cannot be retried by hand
  // as well.
  EXPECT_FALSE(model().canRetry(last()));
  ASSERT_TRUE(scheduler.fireNext());
  ASSERT_TRUE(pumpUntil([&] { return last().state == State::sent; }));
  EXPECT_EQ(last().ticket, "T-7");
  EXPECT_EQ(server->requests().size(), 2u);
  EXPECT_EQ(scheduler.pauses(), std::vector<std::chrono::milliseconds>{5s});
}

// Follows one request count through the test: 5 for the first round, 6 once the retry's own
// request is answered, 10 after its four resends, and 11 with the second message.
TEST_F(AmbrelSupportAnswerTest, RetryGivesAFailedMessageFourFreshResendsAndNothingElse) {
  server->setDefault("POST", "report", ScriptedAnswer::json(503, ""));
  ASSERT_TRUE(sendAndSettle("first"));
  // fireNext answers false when nothing is pending, which ends the loop after the last resend.
  while (scheduler.fireNext())
    ASSERT_TRUE(pumpUntil([&] { return last().state != State::sending || scheduler.pending() > 0; }));
  ASSERT_EQ(last().state, State::failed);
  // A copy, because the stored message changes as soon as it is retried.
  const AmbrelSupportMessage failed = last();

  model().retry(failed);
  EXPECT_EQ(last().state, State::sending);
  EXPECT_FALSE(last().error);
  // While its request runs, a second retry starts nothing.
  model().retry(failed);
  // The copy still says failed, so the refusal must come from the state the model itself holds.
  EXPECT_FALSE(model().canRetry(failed));
  ASSERT_TRUE(pumpUntil([&] { return scheduler.pending() > 0; }));
  EXPECT_EQ(server->requests().size(), 6u);
  int resends = 0;
  while (scheduler.fireNext()) {
    ++resends;
    ASSERT_TRUE(pumpUntil([&] { return last().state != State::sending || scheduler.pending() > 0; }));
  }
  EXPECT_EQ(resends, 4);
  EXPECT_EQ(server->requests().size(), 10u);
  EXPECT_EQ(last().state, State::failed);

  // A sent or sending message is never sent again by hand.
  server->setDefault("POST", "report", ScriptedAnswer::json(200, "{}"));
  ASSERT_TRUE(sendAndSettle("second"));
  ASSERT_EQ(last().state, State::sent);
  model().retry(last());
  // A copy marked as sending checks the other state that must be refused.
  AmbrelSupportMessage sending = last();
  sending.state = State::sending;
  model().retry(sending);
  linger();  // lets a wrong request arrive
  EXPECT_EQ(server->requests().size(), 11u);
  EXPECT_EQ(last().state, State::sent);
}

// Builds one message of each kind, sent, failed and sending, before it clears the list.
TEST_F(AmbrelSupportAnswerTest, ClearKeepsOnlySendingMessagesAndTheirAnswerStillLands) {
  server->script("POST", "report", ScriptedAnswer::json(200, "{}"));
  server->script("POST", "report", ScriptedAnswer::json(400, "{}"));
  ASSERT_TRUE(sendAndSettle("sent one"));
  ASSERT_TRUE(sendAndSettle("failed one"));
  ScriptedAnswer slow = ScriptedAnswer::json(200, R"({"ticket":"T-9"})");
  // Long enough for the request to be still running when clear() is called.
  slow.delay = 300ms;
  server->script("POST", "report", slow);
  ASSERT_TRUE(model().send("still sending"));
  model().clear();
  ASSERT_EQ(model().messages().size(), 1u);
  EXPECT_EQ(last().text, "still sending");
  // The saved history shrinks with the list, so cleared messages do not come back at the next
  // launch.
  EXPECT_EQ(AmbrelSupportMessage::decodeHistory(storedHistory().value_or(""))->size(), 1u);
  // The message has moved from third place to first by now, so its answer must find it by
  // something other than its old position.
  ASSERT_TRUE(pumpUntil([&] { return last().state == State::sent; }));
  EXPECT_EQ(last().ticket, "T-9");
}

// Checks the settings that rule out sending. The message is still accepted and listed, but fails
// at once with the same text that cannotSendReason gives, and can be retried once the settings are
// right.
TEST_F(AmbrelSupportAnswerTest, WithoutAKeyOrOverPlainHttpNothingIsSentAndTheMessageSaysWhy) {
  struct Case {
    const char* name;
    std::string endpoint;
    std::optional<std::string> key;
    std::string error;
  } cases[] = {
      {"no key", supporttest::kEndpoint, std::nullopt,
       "Not sent: this copy of Tolvane is not set up to send support messages (no ingest key)."},
      {"plain http", "http://" + supporttest::kHost, supporttest::kKey,
       "Not sent: the support address is not a secure (https) address."},
      {"no address", "", supporttest::kKey, "Not sent: the support address is not a secure (https) address."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings = {c.endpoint, c.key};
    EXPECT_EQ(model().cannotSendReason(), c.error);
    // True means that the message was taken into the list, not that it was sent.
    ASSERT_TRUE(model().send(c.name));
    EXPECT_EQ(last().state, State::failed);
    EXPECT_EQ(last().error, c.error);
    EXPECT_TRUE(model().canRetry(last()));
  }
  // A request sent by mistake would need a moment to reach the server, so the check for none waits
  // first.
  linger();
  EXPECT_TRUE(server->requests().empty());
}

// Stops the model with one message waiting for its resend and another waiting for an answer, the
// two ways a message can be under way.
TEST_F(AmbrelSupportAnswerTest, StopEndsTransfersAndResendsAtOnceAndTheNextLaunchFailsTheMessage) {
  ScriptedAnswer stuck = ScriptedAnswer::json(200, "{}");
  stuck.delay = 60s;
  // The scripted 503 is used first and meets the first message; the second one then gets the
  // default, which takes a minute.
  server->script("POST", "report", ScriptedAnswer::json(503, ""));
  server->setDefault("POST", "report", stuck);
  ASSERT_TRUE(sendAndSettle("waits for a resend"));
  ASSERT_EQ(scheduler.pending(), 1u);
  ASSERT_TRUE(model().send("waits for an answer"));
  // Makes sure that the second request is really on its way, so that stop() has a running transfer
  // to end.
  ASSERT_TRUE(server->waitForRequests(2));

  const auto before = std::chrono::steady_clock::now();
  model().stop();
  relaunch();  // the old model and its session are gone
  // Far below the 60 seconds the answer takes, so a stop that waited for it would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
  EXPECT_EQ(scheduler.pending(), 0u);
  ASSERT_EQ(model().messages().size(), 2u);
  // Both were saved as sending. The new launch cannot know how they ended, so it shows them as
  // failed and leaves the retry to the user.
  for (const auto& m : model().messages()) {
    EXPECT_EQ(m.state, State::failed);
    EXPECT_EQ(m.error, "Not sent: the app was closed while sending.");
    EXPECT_TRUE(model().canRetry(m));
  }
  EXPECT_EQ(server->requests().size(), 2u) << "nothing is resent by itself";
}

}  // namespace
