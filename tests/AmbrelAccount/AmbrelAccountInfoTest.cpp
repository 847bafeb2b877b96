/*
 * Checks how an account record is read from and written to JSON: a table of texts settles which
 * ones fromJSON accepts, and a second test writes records with toJSON and compares what is read
 * back. Both build on kRequired, which holds the required members without the enclosing braces, so
 * that a case can append members before closing the object. The last test ties referenceNow to the
 * system clock.
 */
#include "AmbrelAccount/AmbrelAccountInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace {

const std::string kRequired =
    R"("id":"u1","name":"","email":"a@b.test","method":"email","manageUrl":"https://ambrelmusic.com/account/")";

TEST(AmbrelAccountInfoTest, JsonForms) {
  struct Case {
    const char* name;
    std::string json;
    bool readable;
  };
  const Case cases[] = {
      {"required only", "{" + kRequired + "}", true},
      {"every field", "{" + kRequired + R"(,"accessToken":"a","accessExpiresAt":1.5,"refreshToken":"r","deviceId":"d"})", true},
      {"integer date", "{" + kRequired + R"(,"accessExpiresAt":700000000})", true},
      {"null optionals", "{" + kRequired + R"(,"accessToken":null,"accessExpiresAt":null})", true},
      {"unknown keys", "{" + kRequired + R"(,"plan":{"x":[1,2]}})", true},
      {"no manageUrl", R"({"id":"u1","name":"","email":"","method":"email"})", false},
      {"null id", R"({"id":null,"name":"","email":"","method":"email","manageUrl":""})", false},
      {"number name", R"({"id":"u1","name":5,"email":"","method":"email","manageUrl":""})", false},
      {"date as text", "{" + kRequired + R"(,"accessExpiresAt":"700000000"})", false},
      {"token as number", "{" + kRequired + R"(,"accessToken":12})", false},
      {"array", "[{" + kRequired + "}]", false},
      {"not json", "{" + kRequired, false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    // Only acceptance is checked here, not the values read.
    EXPECT_EQ(AmbrelAccountInfo::fromJSON(c.json).has_value(), c.readable) << c.name;
  }
}

TEST(AmbrelAccountInfoTest, AbsentFieldsStayAbsentAndRoundTripExactly) {
  auto read = AmbrelAccountInfo::fromJSON("{" + kRequired + "}");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->accessToken);
  EXPECT_FALSE(read->accessExpiresAt);
  // Keys come out in alphabetical order and absent optionals are left out rather than written as
  // null, so the whole text can be compared.
  EXPECT_EQ(*read->toJSON(), "{" + std::string(R"("email":"a@b.test","id":"u1","manageUrl":"https://ambrelmusic.com/account/","method":"email","name":"")") + "}");

  AmbrelAccountInfo full = *read;
  full.accessToken = "tok";
  full.refreshToken = "ref";
  full.deviceId = "0e6a1b3c-1f2d-4a5b-8c9d-0123456789ab";
  // The comparison is exact, so a writer that rounds even the last digit of one of these doubles
  // fails.
  for (double date : {0.1, 788918400.123456789, -1.0e-7, 1e300, 700000000.0}) {
    full.accessExpiresAt = date;
    const std::string text = *full.toJSON();
    auto again = AmbrelAccountInfo::fromJSON(text);
    ASSERT_TRUE(again) << text;
    EXPECT_EQ(*again, full) << text;
  }
  // Shortest text that reads back exactly, seconds since 2001.
  full.accessExpiresAt = 0.1;
  EXPECT_NE(full.toJSON()->find("\"accessExpiresAt\":0.1,"), std::string::npos);
  full.accessExpiresAt = std::nan("");
  // NaN has no JSON form, so the record yields no text at all instead of one with the date
  // missing.
  EXPECT_FALSE(full.toJSON());
}

TEST(AmbrelAccountInfoTest, ReferenceDateIs2001) {
  const double unixNow = static_cast<double>(std::time(nullptr));
  // 978307200 seconds lie between the Unix epoch and the start of 2001; the tolerance covers the
  // time between the two clock readings.
  EXPECT_NEAR(AmbrelAccountInfo::referenceNow(), unixNow - 978307200.0, 5.0);
}

}  // namespace
