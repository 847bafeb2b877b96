/*
 * Pins down three URL helpers by example: a strict https check, joining a base with a path, and
 * percent-encoding.
 */
#include "platform/net/Url.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlTest, HttpsAsWrittenWithAHost) {
  // The scheme must match in lower case from the very first character, and a host must follow it.
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/privacy", true},
      {"https://example.com", true},
      {"HTTPS://example.com/privacy", false},
      {"Https://example.com", false},
      {"http://example.com", false},
      {"example.com/privacy", false},
      {"https:", false},
      {"https://", false},
      {"", false},
      {"javascript:alert(1)", false},
      {" https://example.com", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(net::isHttpsUrl(text), expected) << text;
}

TEST(UrlTest, PathsJoinWithOneSlash) {
  EXPECT_EQ(net::appendUrlPath("https://a.test", "account/signin/email/start"), "https://a.test/account/signin/email/start");
  EXPECT_EQ(net::appendUrlPath("https://a.test/", "/config"), "https://a.test/config");
}

TEST(UrlTest, PercentEncodingKeepsOnlyUnreserved) {
  EXPECT_EQ(net::percentEncode("a b/c?d=e&f~_.-"), "a%20b%2Fc%3Fd%3De%26f~_.-");
  // One UTF-8 character of two bytes: each byte is escaped on its own, with upper-case hex digits.
  EXPECT_EQ(net::percentEncode("\xc3\xa9"), "%C3%A9");
}

}  // namespace
