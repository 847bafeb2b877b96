/*
 * Drives the support model against a local report server and checks what is posted, what is stored
 * and what is refused. Most tests send through the fixture, then compare the message in memory
 * with the recorded request or with the history in the user defaults. Relaunching rebuilds the
 * model from those same defaults, which is how loading is tested. The static helpers for system,
 * model and version text and the settings reader are called directly, without a model.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/base/FileManager.h"
#include "platform/base/Folders.h"
#include "tests/support/ScopedEnv.h"

#include "tests/supportchat/SupportTestSupport.h"

namespace {

using nlohmann::json;
using State = AmbrelSupportMessage::State;
using supporttest::SupportFixture;

// GoogleTest builds a new object for each test, so server, defaults, account and clock start
// afresh every time. Nothing carries over between tests except what lies outside the fixture, such
// as environment variables and the configuration file.
class AmbrelSupportReportTest : public ::testing::Test, public SupportFixture {};

TEST_F(AmbrelSupportReportTest, EachMessageIsOnePostWithTheHeadersAndBodySignedInAndOut) {
  struct Case {
    const char* name;
    // No value leaves the account untouched, while an empty string signs in with an account that
    // has no email; both must leave the email out of the context.
    std::optional<std::string> email;  // signed in with it
    bool emailInContext;
  } cases[] = {
      {"signed out", std::nullopt, false},
      {"signed in", "ada@example.test", true},
      {"signed in without an email", "", false},
  };
  std::string deviceId;
  // The cases share one fixture and nothing signs out again, so the signed-out case has to come
  // first. The device id of the first request is kept to compare with the later ones.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.email) signIn(*c.email);
    const std::size_t before = server->requests().size();
    ASSERT_TRUE(sendAndSettle("  \n The chord display froze\nafter a re-plug.\t\n"));
    ASSERT_EQ(server->requests().size(), before + 1);
    const auto request = server->requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "report");
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
    EXPECT_EQ(request.headers.at("x-api-key"), supporttest::kKey);
    EXPECT_EQ(request.headers.at("x-bundle"), "org.tolvane.Tolvane");
    // One device id, made once and kept in the defaults.
    const std::string id = request.headers.at("x-device-id");
    EXPECT_TRUE(AmbrelSupportSettings::isIngestKey(id)) << id;  // 32 lower-case hex digits
    if (deviceId.empty()) deviceId = id;
    EXPECT_EQ(id, deviceId);
    EXPECT_EQ(defaults->string(AmbrelSupport::kDeviceIdKey), deviceId);

    const json body = json::parse(request.body);
    const AmbrelSupportMessage& sent = last();
    EXPECT_EQ(sent.text, "The chord display froze\nafter a re-plug.");
    const std::string os = AmbrelSupportReport::runningOs();
    // The ten keys are the ones checked below, so a field added to the report fails here until the
    // test names it.
    EXPECT_EQ(body.size(), 10u);
    EXPECT_EQ(body["type"], "feedback");
    EXPECT_EQ(body["app"], "Tolvane");
    EXPECT_EQ(body["bundle"], "org.tolvane.Tolvane");
    EXPECT_EQ(body["version"], "2.3.1 (417)");
    EXPECT_EQ(body["os"], os);
    EXPECT_EQ(body["build_type"], "release");
    EXPECT_EQ(body["message"], sent.text);
    ASSERT_TRUE(body["ts"].is_number_integer());
    // The timestamp is the message id written as an integer. The clock stands still through all
    // three cases, yet the ids still have to differ.
    EXPECT_EQ(body["ts"].get<std::int64_t>(), static_cast<std::int64_t>(sent.id));
    EXPECT_EQ(body["images"], json::array());
    json context = {{"source", "support-chat"}, {"appName", "Tolvane"}, {"version", "2.3.1 (417)"}, {"os", os},
                    {"device", AmbrelSupportReport::machineModel()}, {"platform", "linux"}, {"channel", "direct"}};
    if (c.emailInContext) context["email"] = *c.email;
    EXPECT_EQ(body["context"], context);
    EXPECT_EQ(sent.state, State::sent);
  }
}

TEST_F(AmbrelSupportReportTest, DescriptiveValuesOnLinux) {
  // A third number is shown unless it is zero: 6.1.0 becomes 6.1, but 6.5.3 stays whole. Text
  // without a leading number gives 0.0 instead of failing.
  EXPECT_EQ(AmbrelSupportReport::osOf("6.1.0-13-amd64"), "Linux 6.1");
  EXPECT_EQ(AmbrelSupportReport::osOf("6.5.3-arch1"), "Linux 6.5.3");
  EXPECT_EQ(AmbrelSupportReport::osOf("5.15"), "Linux 5.15");
  EXPECT_EQ(AmbrelSupportReport::osOf("weird"), "Linux 0.0");
  EXPECT_EQ(AmbrelSupportReport::modelOf("Precision 5570", "x86_64"), "Precision 5570");
  EXPECT_EQ(AmbrelSupportReport::modelOf("", "aarch64"), "aarch64");
  EXPECT_EQ(AmbrelSupportReport::modelOf("", ""), "unknown");
  // Each of the two invalid bytes turns into its own U+FFFD, so the name can go into JSON, which
  // must be valid UTF-8.
  EXPECT_EQ(AmbrelSupportReport::modelOf("Box \xff\xfe 9", ""), "Box \xef\xbf\xbd\xef\xbf\xbd 9");
  EXPECT_EQ(AmbrelSupportReport::versionOf("1.0", ""), "1.0 (?)");
  EXPECT_EQ(AmbrelSupportReport::versionOf("", ""), "? (?)");
  EXPECT_FALSE(AmbrelSupportReport::machineModel().empty());
}

TEST_F(AmbrelSupportReportTest, IdsAreWholeMillisecondsAndStrictlyIncreasing) {
  // Sending still returns true without a key: the text is accepted and stored, and the failure
  // shows in the message's state.
  settings.ingestKey.reset();  // no network needed: each message fails at once
  clock = 1700000000000.5;     // halves round away from zero
  ASSERT_TRUE(model().send("one"));
  EXPECT_EQ(last().id, 1700000000001.0);
  ASSERT_TRUE(model().send("same millisecond"));
  // The clock rounds to 1700000000001 again, which is taken, so the id becomes the last one plus
  // one. Ids of this size are exact in a double, so comparing them with equality is sound.
  EXPECT_EQ(last().id, 1700000000002.0);
  clock = 1600000000000.0;  // set back
  ASSERT_TRUE(model().send("after the clock went back"));
  EXPECT_EQ(last().id, 1700000000003.0);

  // A stored history whose last id lies in the future.
  storeHistory(R"([{"id":1900000000000,"text":"from later","state":"sent"}])");
  // The new model has to take its last id from the stored history; the clock is far behind it, so
  // the next id is 1900000000000 plus one.
  relaunch();
  ASSERT_TRUE(model().send("now"));
  EXPECT_EQ(last().id, 1900000000001.0);
}

TEST_F(AmbrelSupportReportTest, BlankTextChangesNothing) {
  // Besides ASCII blanks this holds a no-break space and an ideographic space. Refusal must come
  // before any side effect: no message, no stored history, no device id and no request.
  EXPECT_FALSE(model().send(" \n\t\r \xc2\xa0\xe3\x80\x80 "));
  EXPECT_TRUE(model().messages().empty());
  EXPECT_FALSE(storedHistory());
  EXPECT_FALSE(defaults->object(AmbrelSupport::kDeviceIdKey));
  EXPECT_TRUE(server->requests().empty());
  EXPECT_EQ(AmbrelSupport::trimmed("\xe2\x80\x83 a\n b \xe2\x80\xa8"), "a\n b");
  // Trimming has to work on whole characters: looking at single bytes could cut into the two-byte
  // letter at either end.
  EXPECT_EQ(AmbrelSupport::trimmed("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9");  // letters ending in multi-byte stay
}

TEST_F(AmbrelSupportReportTest, TheFiftyFirstMessageDropsTheOldestBeforeSaving) {
  settings.ingestKey.reset();
  for (int i = 1; i <= 51; ++i) {
    clock += 1000;
    ASSERT_TRUE(model().send("message " + std::to_string(i)));
  }
  ASSERT_EQ(model().messages().size(), 50u);
  EXPECT_EQ(model().messages().front().text, "message 2");
  EXPECT_EQ(model().messages().back().text, "message 51");
  const auto stored = AmbrelSupportMessage::decodeHistory(storedHistory().value_or(""));
  ASSERT_TRUE(stored);
  // Equality with the stored list shows that the cut to 50 happened before the save, not just in
  // memory.
  EXPECT_EQ(*stored, model().messages());
}

TEST_F(AmbrelSupportReportTest, AStoredHistoryLoadsWithSendingTurnedFailedAndADamagedOneAsEmpty) {
  // Covers the loading rules: unknown fields are ignored, null counts as absent, and a message
  // still sending becomes failed. It keeps an error it already has and otherwise gets the one
  // about the app being closed.
  storeHistory(R"([{"id":1,"text":"a","state":"sent","ticket":"T-1","extra":true},
                   {"id":2,"text":"b","state":"sending"},
                   {"id":3,"text":"c","state":"sending","error":"Not sent: no answer from the server."},
                   {"id":4,"text":"d","state":"failed","error":null,"ticket":null}])");
  const auto& loaded = relaunch().messages();
  const std::vector<AmbrelSupportMessage> expected = {
      {1, "a", State::sent, "T-1", std::nullopt},
      {2, "b", State::failed, std::nullopt, "Not sent: the app was closed while sending."},
      {3, "c", State::failed, std::nullopt, "Not sent: no answer from the server."},
      {4, "d", State::failed, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(loaded, expected);
  EXPECT_TRUE(model().canRetry(loaded[1]));
  EXPECT_TRUE(server->requests().empty()) << "nothing is resent at launch";

  // One bad element condemns the whole list: the last entry has a good message next to a 5 and
  // still loads as empty. The others break the outer type, the state, a required field or a
  // field's type.
  const char* damaged[] = {
      "not json",
      R"({"id":1,"text":"a","state":"sent"})",
      R"([{"id":1,"text":"a","state":"delivered"}])",
      R"([{"id":1,"state":"sent"}])",
      R"([{"id":"1","text":"a","state":"sent"}])",
      R"([{"id":1,"text":"a","state":"sent","ticket":7}])",
      R"([{"id":1,"text":"a","state":"sent"}, 5])",
  };
  for (const char* data : damaged) {
    SCOPED_TRACE(data);
    storeHistory(data);
    EXPECT_TRUE(relaunch().messages().empty());
    EXPECT_EQ(storedHistory(), data) << "left as it is until the next save";
  }
  settings.ingestKey.reset();
  ASSERT_TRUE(model().send("replaces it"));
  EXPECT_EQ(AmbrelSupportMessage::decodeHistory(storedHistory().value_or(""))->size(), 1u);
}

TEST_F(AmbrelSupportReportTest, TheKeyIsReadAtRunTimeFromTheEnvironmentOrTheConfigurationFile) {
  testsupport::ScopedEnv noKey("TOLVANE_SUPPORT_INGEST_KEY", nullptr);
  testsupport::ScopedEnv noEndpoint("TOLVANE_SUPPORT_ENDPOINT", nullptr);
  // Removes the file on entry, so one left by an earlier run cannot supply a key, and again on
  // leaving the test, however it ends.
  struct RemovesTheFile {
    RemovesTheFile() { std::remove(AmbrelSupportSettings::configPath().c_str()); }
    ~RemovesTheFile() { std::remove(AmbrelSupportSettings::configPath().c_str()); }
  } removes;
  // Nothing set up: no key at all, and the built https address.
  AmbrelSupportSettings none = AmbrelSupportSettings::fromEnvironment();
  EXPECT_FALSE(none.ingestKey);
  EXPECT_EQ(none.endpoint, AmbrelSupportSettings::builtEndpoint());
  EXPECT_TRUE(none.cannotSendReason());

  base::createDirectory(base::appendPathComponent(base::configFolder(), "Tolvane"), true);
  // The stream is a temporary, so it is closed and flushed at the end of this statement, before
  // the settings are read. The spaces around names and values test that they are trimmed.
  std::ofstream(AmbrelSupportSettings::configPath())
      << "# support reports\n endpoint = https://reports.example.test/v2 \ningest-key = " << supporttest::kKey << "\n";
  AmbrelSupportSettings file = AmbrelSupportSettings::fromEnvironment();
  EXPECT_EQ(file.ingestKey, supporttest::kKey);
  EXPECT_EQ(file.endpoint, "https://reports.example.test/v2");
  EXPECT_FALSE(file.cannotSendReason());

  const std::string other = "ffffffffffffffffffffffffffffffff";
  testsupport::ScopedEnv key("TOLVANE_SUPPORT_INGEST_KEY", other.c_str());
  EXPECT_EQ(AmbrelSupportSettings::fromEnvironment().ingestKey, other) << "the environment wins";
  // The file still holds a valid key here, so a malformed variable must yield no key at all and
  // not fall back to the file.
  for (const char* bad : {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "fffffffffffffffffffffffffffffff", "not a key"}) {
    testsupport::ScopedEnv badKey("TOLVANE_SUPPORT_INGEST_KEY", bad);
    EXPECT_FALSE(AmbrelSupportSettings::fromEnvironment().ingestKey) << bad;
  }
}

}  // namespace
