/*
 * Checks the account service's own state without a server: what it loads at the start, how it
 * announces changes, when it reloads, and how it takes its configuration. The fixture sets up two
 * programs over one in-memory keychain store, so a record written by one can be found by the
 * other. Changes made by the other program are noticed through the activation notification, which
 * the test posts itself.
 */
#include <gtest/gtest.h>

#include "platform/base/MainQueue.h"
#include "tests/AmbrelAccount/AccountTestSupport.h"

namespace {

using namespace accounttest;
using P = AmbrelAccount::Property;

class AmbrelAccountCoreTest : public ::testing::Test {
 protected:
  // Must be declared first, since both programs are built from it. Each test gets a new fixture
  // and so starts with an empty store.
  std::shared_ptr<secure::MemoryKeychainStore> store = std::make_shared<secure::MemoryKeychainStore>();
  TestApp own = makeApp(store, "tolvane");
  TestApp other = makeApp(store, "other");
};

TEST_F(AmbrelAccountCoreTest, StartsFromTheStoredSignInAndTheSignedUpDefault) {
  {
    // Scoped so that this service is gone before the stored state changes; the later one must pick
    // that state up when it is constructed.
    AmbrelAccount fresh(own.context());
    EXPECT_FALSE(fresh.signedUpWithoutAccount());
    EXPECT_FALSE(fresh.account());
    EXPECT_TRUE(fresh.needsSignIn());
    EXPECT_FALSE(fresh.config());
    EXPECT_FALSE(fresh.busy());
  }
  // Set in this program's defaults, while the record below comes from the other program through
  // the keychain.
  own.defaults->set("AmbrelAccount.signedUp", true);
  AmbrelAccount writer(other.context());
  AmbrelAccountInfo bare = sampleAccount("t0");
  bare.accessToken.reset();
  bare.refreshToken.reset();
  ASSERT_TRUE(writer.writeKeychain(bare));
  AmbrelAccount account(own.context());
  EXPECT_TRUE(account.signedUpWithoutAccount());
  ASSERT_TRUE(account.account());
  // A record without tokens still counts as signed in.
  EXPECT_TRUE(account.isSignedIn());
  EXPECT_FALSE(account.needsSignIn());
}

TEST_F(AmbrelAccountCoreTest, ChangesAreAnnouncedBeforeTheyAreStoredEqualValuesToo) {
  AmbrelAccount account(own.context());
  std::vector<std::pair<P, std::optional<std::string>>> seen;
  // The observer reads the status during the callback, which shows whether the old or the new
  // value is in place at that moment.
  account.addWillChangeObserver([&](P p) {
    seen.emplace_back(p, account.status() ? std::optional(account.status()->text) : std::nullopt);
  });
  const auto status = AmbrelAccount::Status::init_text_isError("Welcome", false);
  account.setStatus(status);
  account.setStatus(status);
  // Setting an equal value still announces, so two calls give two entries. The first sees no
  // status and the second sees the "Welcome" left by the first.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(P::status, std::optional<std::string>()));  // old value still there
  EXPECT_EQ(seen[1], std::make_pair(P::status, std::optional<std::string>("Welcome")));
  EXPECT_EQ(account.status(), status);
}

TEST_F(AmbrelAccountCoreTest, BusyAndStatusCompareByCaseAndFields) {
  using B = AmbrelAccount::Busy;
  EXPECT_EQ(B::web(AmbrelProvider::google), B::web(AmbrelProvider::google));
  // The same kind of busy with another provider is a different value, so the provider takes part
  // in the comparison.
  EXPECT_NE(B::web(AmbrelProvider::google), B::web(AmbrelProvider::apple));
  EXPECT_NE(B::of(B::Kind::codeStart), B::of(B::Kind::codeVerify));
  EXPECT_NE(AmbrelAccount::Status::init_text_isError("a", true), AmbrelAccount::Status::init_text_isError("a", false));
  EXPECT_EQ(ambrelProviderFromText("apple"), AmbrelProvider::apple);
  // The text must match exactly, including case.
  EXPECT_FALSE(ambrelProviderFromText("Apple"));
}

TEST_F(AmbrelAccountCoreTest, ActivationReloadsOnlyWhenIdleAndChanged) {
  AmbrelAccount mine(own.context());
  AmbrelAccount theirs(other.context());
  int announced = 0;
  // Adds one only for the account property, so the busy and browser-return changes below do not
  // disturb the count.
  mine.addWillChangeObserver([&](P p) { announced += p == P::account; });
  const auto activate = [&] {
    own.center->post(kApplicationDidBecomeActiveNotification);
    // Runs what the notification put on the main queue, so the checks after `activate` see the
    // finished result.
    base::MainQueue::shared().runPending();
  };

  // Another program signs in: picked up on activation.
  const auto record = sampleAccount("r1", theirs.ownDeviceId());
  ASSERT_TRUE(theirs.writeKeychain(record));
  activate();
  EXPECT_EQ(mine.account(), record);
  EXPECT_EQ(announced, 1);

  // Unchanged: nothing is published.
  activate();
  EXPECT_EQ(announced, 1);

  // Renewed elsewhere, but this one is busy, then waits for a browser return.
  auto renewed = record;
  renewed.accessToken = secret("at-r1-renewed-Uu7");
  ASSERT_TRUE(theirs.writeKeychain(renewed));
  // Each of the two states is tried alone. The new record is already in the keychain, so an
  // unchanged account shows that the reload was held back, not that there was nothing to load.
  mine.setBusy(AmbrelAccount::Busy::of(AmbrelAccount::Busy::Kind::codeVerify));
  activate();
  EXPECT_EQ(mine.account(), record);
  mine.setBusy(std::nullopt);
  mine.setBrowserReturnPending(true);
  activate();
  EXPECT_EQ(mine.account(), record);
  mine.setBrowserReturnPending(false);
  activate();
  // The skipped reloads are not lost: the first activation with neither state set picks up the
  // renewed record.
  EXPECT_EQ(mine.account(), renewed);
  // One announcement for the sign-in and one for the renewal; the activations in between added
  // none.
  EXPECT_EQ(announced, 2);

  theirs.signOut();
  activate();
  // A record removed by the other program also counts as a change, so this one ends up signed out.
  EXPECT_FALSE(mine.account());
}

TEST_F(AmbrelAccountCoreTest, ConfigurationKeepsTheLastValuesAndStartsTheUpdaterEachTime) {
  int started = 0;
  auto context = own.context();
  // Set on the context before the service is constructed from it.
  context.startUpdates = [&] { ++started; };
  AmbrelAccount account(context);
  EXPECT_EQ(account.app(), "");
  account.configure_app_scheme("tolvane", "tolvane");
  account.configure_app_scheme("tolvane2", "tolvane-x");
  EXPECT_EQ(account.app(), "tolvane2");
  EXPECT_EQ(account.scheme(), "tolvane-x");
  // One start for each of the two configure calls, even though the second replaced the values of
  // the first.
  EXPECT_EQ(started, 2);  // the loader itself acts only on its first call
}

TEST_F(AmbrelAccountCoreTest, AppVersionFallsBackToOnePointZero) {
  auto context = own.context();
  EXPECT_EQ(AmbrelAccount(context).appVersion(), "2.4.1");
  // An empty version stands for a missing one and gives "1.0"; the value from the context is used
  // otherwise.
  context.appVersion = "";
  EXPECT_EQ(AmbrelAccount(context).appVersion(), "1.0");
  EXPECT_STREQ(AmbrelAccount::channel(), "direct");
}

}  // namespace
