#include <gtest/gtest.h>

#include "AmbrelAccount/AmbrelBrowserReturn.h"
#include "AmbrelAccount/AmbrelProofKey.h"
#include "platform/secure/Crypto.h"
#include "tests/AmbrelAccount/AccountTestSupport.h"

namespace {

using namespace accounttest;
using Outcome = AmbrelBrowserReturn::Outcome;

TEST(AmbrelProofKeyTest, MatchesTheStandardsExampleAndIsFreshEachTime) {
  // RFC 7636, appendix B.
  const unsigned char octets[32] = {116, 24,  223, 180, 151, 153, 224, 37,  79, 250, 96,  125, 216, 173, 187, 186,
                                    22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,   88,  83,  132, 141, 121};
  const auto key = AmbrelProofKey::fromBytes(std::string(reinterpret_cast<const char*>(octets), 32));
  EXPECT_EQ(key.verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(key.challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

  const auto a = AmbrelProofKey::make();
  const auto b = AmbrelProofKey::make();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->verifier, b->verifier);
  EXPECT_EQ(a->verifier.size(), 43u);
  EXPECT_EQ(a->challenge.size(), 43u);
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
  const std::string url = account.signInPageURL(AmbrelProvider::apple, challenge);
  const std::string zone = here.at("timezone").toString();
  std::string encodedZone;
  for (char c : zone) encodedZone += c == '/' ? std::string("%2F") : std::string(1, c);
  EXPECT_EQ(url, "https://" + kHost +
                     "/subscribe/web?provider=apple&app=tolvane&platform=linux&channel=direct&appVersion=2.4.1"
                     "&return=tolvane&locale=" +
                     here.at("locale").toString() + "&timezone=" + encodedZone +
                     "&code_challenge=a%2Bb%2Fc%3Dd%20e&code_challenge_method=S256");
  EXPECT_NE(account.signInPageURL(AmbrelProvider::google, challenge).find("/subscribe/web?provider=google&app="),
            std::string::npos);
}

TEST(AmbrelBrowserSignInTest, ReturnAddressesAreReadByTheirFirstItemsOnly) {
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
    EXPECT_EQ(r.handoff, c.handoff);
    EXPECT_EQ(r.error, c.error);
  }
}

}  // namespace
