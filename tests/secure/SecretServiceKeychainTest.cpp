// Runs inside a session bus with an unlocked keyring (with-keyring.sh); without
// one it skips, unless the script said a keyring is running.

#include "platform/secure/SecretServiceKeychain.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace secure;

// The scripts have started the service: on a loaded machine its first answers
// may take longer than the program's own short time-outs.
constexpr std::chrono::milliseconds kPatient = std::chrono::seconds(20);

TEST(SecretServiceKeychainTest, ItemsRoundTripThroughTheService) {
  const bool expected = std::getenv("TOLVANE_EXPECT_SECRET_SERVICE") != nullptr;
  if (!SecretServiceKeychain::serviceAvailable(expected ? kPatient : std::chrono::milliseconds(1500))) {
    if (expected) FAIL() << "a keyring was started, but no Secret Service answers";
    GTEST_SKIP() << "no Secret Service on the session bus";
  }
  const std::string service = "Ambrel account";
  const std::string shared = "TEAM123456.com.ambrelmusic.account";
  SecretServiceKeychain a({"TEAM123456.org.tolvane", shared}, kPatient);
  SecretServiceKeychain b({"TEAM123456.com.other", shared}, kPatient);
  const KeychainQuery account{service, "account", shared, false};

  EXPECT_EQ(a.update(account, "x"), kItemNotFound);
  ASSERT_EQ(a.add(account, std::string("{\"id\":\"1\"}\0z", 12)), kSuccess);
  EXPECT_EQ(a.add(account, "again"), kDuplicateItem);
  EXPECT_EQ(a.update(account, "two"), kSuccess);
  KeychainItem item;
  ASSERT_EQ(b.copyOne(account, &item), kSuccess);
  EXPECT_EQ(item.data, "two");

  // Own groups only: b's item is invisible to a, even to a query without a group.
  ASSERT_EQ(b.add({service, "account", std::nullopt, false}, "b only"), kSuccess);
  std::vector<KeychainItem> all;
  ASSERT_EQ(a.copyAll({service, "account", std::nullopt, false}, &all), kSuccess);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].group, shared);
  EXPECT_EQ(a.copyAll({service, "account", "TEAM123456.com.other", false}, &all), kMissingEntitlement);

  ASSERT_EQ(a.add({service, "account", std::nullopt, true}, "legacy"), kSuccess);
  ASSERT_EQ(a.copyOne({service, "account", std::nullopt, true}, &item), kSuccess);
  EXPECT_EQ(item.data, "legacy");
  EXPECT_EQ(a.removeRef(item.ref), kSuccess);
  EXPECT_EQ(a.copyOne({service, "account", std::nullopt, true}, &item), kItemNotFound);

  EXPECT_EQ(a.remove({service, "account", std::nullopt, false}), kSuccess);
  EXPECT_EQ(b.copyOne(account, &item), kItemNotFound);
  ASSERT_EQ(b.copyOne({service, "account", std::nullopt, false}, &item), kSuccess);
  EXPECT_EQ(item.data, "b only");
}

TEST(SecretServiceKeychainTest, HungServiceCostsOneTimeOutOnly) {
  if (!std::getenv("TOLVANE_HUNG_SECRET_SERVICE")) GTEST_SKIP() << "runs only beside a service that never answers";
  ASSERT_TRUE(SecretServiceKeychain::serviceAvailable(kPatient));  // the name has an owner
  SecretServiceKeychain keychain({"TEAM123456.org.tolvane"}, std::chrono::milliseconds(400));
  const KeychainQuery query{"Ambrel account", "account", std::nullopt, false};
  const auto started = std::chrono::steady_clock::now();
  KeychainItem item;
  EXPECT_EQ(keychain.copyOne(query, &item), kNotAvailable);
  EXPECT_EQ(keychain.add(query, "x"), kNotAvailable);
  EXPECT_EQ(keychain.update(query, "x"), kNotAvailable);
  EXPECT_EQ(keychain.remove(query), kNotAvailable);
  EXPECT_EQ(keychain.copyAll(query, nullptr), kNotAvailable);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
}

}  // namespace
