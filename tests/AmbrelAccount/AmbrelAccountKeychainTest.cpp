/*
 * Runs AmbrelAccount over an in-memory keychain store and checks where a sign-in is read from,
 * where it is written and which copies are removed. Two test programs share the one store, so what
 * one writes to the shared group the other can read; further copies may sit in a program's own
 * group, in the legacy store or in a file of its data folder. Reading tests seed these places
 * before they construct the account, because existing copies are sorted out by the time account()
 * answers. Faults injected into one program's keychain make chosen operations fail, and the
 * captured log shows which step failed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/base/FileManager.h"
#include "platform/secure/Crypto.h"
#include "platform/secure/PrivateFile.h"
#include "tests/AmbrelAccount/AccountTestSupport.h"
#include "tests/support/TestFolders.h"

namespace {

using namespace accounttest;
using secure::KeychainItem;

const std::string kService = "Ambrel account";

class AmbrelAccountKeychainTest : public ::testing::Test {
 protected:
  // Puts an item in the store the way any of the maker's programs could.
  void seed(const std::string& account, const std::string& group, const std::string& data, bool legacy = false) {
    // This separate view of the store holds all three groups, so seeding does not depend on what
    // the program under test may access.
    secure::MemoryKeychain all(store, {kOwnGroup, kOtherGroup, AmbrelAccount::sharedGroup()});
    // A legacy item carries no group, so the group argument is ignored for it. A failed ASSERT
    // leaves only this helper, and the calling test runs on.
    ASSERT_EQ(all.add({kService, account, legacy ? std::nullopt : std::optional(group), legacy}, data), secure::kSuccess);
  }
  // Looks straight into the store, past access groups and injected faults, so it shows what is
  // really kept. The group is not compared for legacy items.
  std::optional<KeychainItem> find(const std::string& account, const std::string& group, bool legacy = false) const {
    for (const auto& item : store->items()) {
      if (item.account == account && item.legacy == legacy && (legacy || item.group == group)) return item;
    }
    return std::nullopt;
  }
  bool logged(const std::string& line) const { return log.has(line); }
  std::string containerFile(const TestApp& app) const { return app.dataFolder + "/AmbrelAccount/account.json"; }

  // Declared before the two programs because members are initialised in declaration order and
  // makeApp takes the store.
  std::shared_ptr<secure::MemoryKeychainStore> store = std::make_shared<secure::MemoryKeychainStore>();
  TestApp own = makeApp(store, "tolvane");
  TestApp other = makeApp(store, "other");
  LogCapture log;
  const std::string shared = AmbrelAccount::sharedGroup();
};

TEST_F(AmbrelAccountKeychainTest, SharedRecordWinsAndEveryOtherCopyGoes) {
  const auto record = sampleAccount("u1", "0e6a1b3c-1f2d-4a5b-8c9d-0123456789ab");
  // Each copy seeded here has a different id, so the comparison below proves which source was
  // read.
  seed("account", shared, *record.toJSON());
  seed("shared", shared, "1");
  seed("refresh-lock", shared, "1766700000");
  seed("account", kOwnGroup, *sampleAccount("old").toJSON());
  seed("account", "", *sampleAccount("older").toJSON(), true);
  seed("account", kOtherGroup, *sampleAccount("theirs").toJSON());
  testsupport::writeTextFile(containerFile(own), *sampleAccount("oldest").toJSON());

  AmbrelAccount account(own.context());
  ASSERT_TRUE(account.account());
  EXPECT_EQ(*account.account(), record);
  EXPECT_FALSE(find("account", kOwnGroup));
  EXPECT_FALSE(find("account", "", true));
  EXPECT_FALSE(base::fileExists(containerFile(own)));
  EXPECT_TRUE(find("account", shared));
  EXPECT_TRUE(find("shared", shared));
  EXPECT_TRUE(find("refresh-lock", shared));
  EXPECT_TRUE(find("account", kOtherGroup));  // another program's own copy is not ours to touch
}

TEST_F(AmbrelAccountKeychainTest, MarkerWithoutRecordMeansSignedOutEverywhere) {
  // The marker without a record says that a shared sign-in existed and was ended. The older copies
  // must then be deleted, not moved up; otherwise a copy left behind would sign the user in again
  // after a sign-out.
  seed("shared", shared, "1");
  seed("account", kOwnGroup, *sampleAccount("old").toJSON());
  testsupport::writeTextFile(containerFile(own), *sampleAccount("oldest").toJSON());
  AmbrelAccount account(own.context());
  EXPECT_FALSE(account.account());
  EXPECT_FALSE(find("account", kOwnGroup));
  EXPECT_FALSE(base::fileExists(containerFile(own)));
  EXPECT_FALSE(find("account", shared));
}

TEST_F(AmbrelAccountKeychainTest, UndecodableSharedRecordReadsAsMissingAndStays) {
  // The id is a number where text is required, so fromJSON refuses the record. It counts as no
  // sign-in, yet the stored bytes have to stay exactly as they were.
  seed("account", shared, "{\"id\":1}");
  seed("shared", shared, "1");
  AmbrelAccount account(own.context());
  EXPECT_FALSE(account.account());
  ASSERT_TRUE(find("account", shared));
  EXPECT_EQ(find("account", shared)->data, "{\"id\":1}");
}

TEST_F(AmbrelAccountKeychainTest, OlderCopyMovesIntoTheSharedItemWithThisProgramsDevice) {
  enum class Source { AppOnly, Legacy, ContainerFile };
  for (Source source : {Source::AppOnly, Source::Legacy, Source::ContainerFile}) {
    SCOPED_TRACE(static_cast<int>(source));
    // Each round needs an empty store, since the round before leaves a shared record and marker
    // that would win over the copy seeded next.
    store->setItems({});
    TestApp app = makeApp(store, "tolvane");
    const auto old = sampleAccount("u7");  // no device identifier
    if (source == Source::AppOnly) seed("account", kOwnGroup, *old.toJSON());
    if (source == Source::Legacy) seed("account", "", *old.toJSON(), true);
    if (source == Source::ContainerFile) testsupport::writeTextFile(containerFile(app), *old.toJSON());

    AmbrelAccount account(app.context());
    ASSERT_TRUE(account.account());
    const std::string device = account.ownDeviceId();
    EXPECT_EQ(account.account()->deviceId, device);
    // Moving the copy may change one field only: the missing device identifier is filled with this
    // program's own. Expected is therefore the old record plus that field.
    auto expected = old;
    expected.deviceId = device;
    EXPECT_EQ(*account.account(), expected);
    ASSERT_TRUE(find("account", shared));
    // fromJSON returns an optional, and an empty one is unequal to the record, so unreadable data
    // fails here as well.
    EXPECT_EQ(AmbrelAccountInfo::fromJSON(find("account", shared)->data), expected);
    EXPECT_TRUE(find("shared", shared));
    EXPECT_FALSE(find("account", kOwnGroup));
    EXPECT_FALSE(find("account", "", true));
    EXPECT_FALSE(base::fileExists(containerFile(app)));
  }
}

TEST_F(AmbrelAccountKeychainTest, RefusedSharedGroupReadsTheOwnCopyAndMovesNothing) {
  // This program is granted its own group alone, so its reads of the shared group are refused.
  TestApp unentitled = makeApp(store, "tolvane", {kOwnGroup});
  const auto old = sampleAccount("u3", "11111111-2222-4333-8444-555555555555");
  seed("account", kOwnGroup, *old.toJSON());
  AmbrelAccount account(unentitled.context());
  ASSERT_TRUE(account.account());
  EXPECT_EQ(*account.account(), old);
  EXPECT_TRUE(logged("Keychain read (shared group) failed: OSStatus -34018"));
  EXPECT_FALSE(find("account", shared));
  EXPECT_FALSE(find("shared", shared));
  // With the shared group out of reach this copy is the only one, and removing it would lose the
  // sign-in.
  EXPECT_TRUE(find("account", kOwnGroup));
}

// A write tries the shared group, then the program's own group, then the legacy store, then the
// container file. From the own group only a missing entitlement or a bad parameter leads on to the
// legacy store: -25293 there ends the write with false, while the same status from the legacy
// store leads on to the file.
TEST_F(AmbrelAccountKeychainTest, WriteFallsBackInTurn) {
  struct Case {
    const char* name;
    secure::Status ownAdd;     // the add to this program's own group
    secure::Status legacyAdd;  // the add to the legacy store
    bool stored;
    const char* landsIn;  // "own", "legacy", "file" or none
  };
  const Case cases[] = {
      {"own group takes it", secure::kSuccess, secure::kSuccess, true, "own"},
      {"no entitlement: legacy store", secure::kMissingEntitlement, secure::kSuccess, true, "legacy"},
      {"bad parameter: legacy store", secure::kBadParameter, secure::kSuccess, true, "legacy"},
      {"no keychain at all: container file", secure::kMissingEntitlement, -25293, true, "file"},
      {"another failure stops the chain", -25293, secure::kSuccess, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store->setItems({});
    log.clear();
    TestApp app = makeApp(store, "tolvane");
    AmbrelAccount account(app.context());
    // Update and add are both refused for the shared group, so the write has to fall back
    // whichever of them it uses. The faults are set after construction and thus leave the start
    // undisturbed.
    app.keychain->injectFault(secure::KeychainOp::Update, false, shared, secure::kMissingEntitlement);
    app.keychain->injectFault(secure::KeychainOp::Add, false, shared, secure::kMissingEntitlement);
    if (c.ownAdd != secure::kSuccess) app.keychain->injectFault(secure::KeychainOp::Add, false, "", c.ownAdd);
    if (c.legacyAdd != secure::kSuccess) app.keychain->injectFault(secure::KeychainOp::Add, true, "*", c.legacyAdd);

    const auto record = sampleAccount("w1", account.ownDeviceId());
    EXPECT_EQ(account.writeKeychain(record), c.stored);
    EXPECT_TRUE(logged("Keychain write (shared group) failed: OSStatus -34018"));
    // All three places are compared with this name, so each row also proves that the places not
    // named stay empty.
    const std::string where = c.landsIn ? c.landsIn : "";
    EXPECT_EQ(find("account", kOwnGroup).has_value(), where == "own");
    EXPECT_EQ(find("account", "", true).has_value(), where == "legacy");
    EXPECT_EQ(base::fileExists(containerFile(app)), where == "file");
    if (c.ownAdd != secure::kSuccess) {
      // The refusal is logged even when a later step stores the record.
      EXPECT_TRUE(logged("Keychain write failed: OSStatus " + std::to_string(c.ownAdd)));
    }
    if (where == "file") {
      EXPECT_TRUE(logged("Keychain write (file keychain) failed: OSStatus -25293"));
      EXPECT_TRUE(logged("No keychain available to this build: account stored in the app container"));
      struct stat st {};
      ASSERT_EQ(::stat(containerFile(app).c_str(), &st), 0);
      // The file must be readable and writable by its owner alone.
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_EQ(AmbrelAccountInfo::fromJSON(*secure::readPrivateFile(containerFile(app))), record);
      // And the next start reads it back from there.
      app.keychain->clearFaults();
      TestApp again = makeApp(store, "tolvane", {kOwnGroup});
      // Sharing the data folder is what makes this a restart. The store holds no account item in
      // this case, so the record can only come from the file.
      again.dataFolder = app.dataFolder;
      AmbrelAccount restarted(again.context());
      EXPECT_EQ(restarted.account(), record);
    }
  }
}

TEST_F(AmbrelAccountKeychainTest, FailedSharedWriteNeverRemovesTheSharedSignIn) {
  // The other program signed in; this one's shared write then fails for a
  // passing reason. Its fallback must not take the other's sign-in with it.
  AmbrelAccount theirs(other.context());
  const auto theirRecord = sampleAccount("s1", theirs.ownDeviceId());
  ASSERT_TRUE(theirs.writeKeychain(theirRecord));

  AmbrelAccount mine(own.context());
  // The program may have picked up the other's sign-in when it was constructed. Clearing it here
  // leaves the stored shared item alone, as the check below shows.
  mine.setAccount(std::nullopt);
  // The shared item already exists, so failing the update alone is enough to make the shared write
  // fail. Unlike in the own group, a status other than a missing entitlement still leads to the
  // fallback here.
  own.keychain->injectFault(secure::KeychainOp::Update, false, shared, -25308);
  const auto myRecord = sampleAccount("s2", mine.ownDeviceId());
  EXPECT_TRUE(mine.writeKeychain(myRecord));
  ASSERT_TRUE(find("account", shared));
  EXPECT_EQ(AmbrelAccountInfo::fromJSON(find("account", shared)->data), theirRecord);
  EXPECT_EQ(AmbrelAccountInfo::fromJSON(find("account", kOwnGroup)->data), myRecord);
  theirs.reloadSharedAccount();
  EXPECT_EQ(theirs.account(), theirRecord);
}

TEST_F(AmbrelAccountKeychainTest, DeviceIdentifierIsAStoredLowerCaseUuid) {
  AmbrelAccount account(own.context());
  const std::string made = account.ownDeviceId();
  EXPECT_TRUE(secure::isUuid(made));
  EXPECT_EQ(made, own.defaults->string("AmbrelAccount.deviceId"));
  EXPECT_EQ(account.ownDeviceId(), made);
  // A stored value is kept if it is a UUID with its hyphens, even in upper case. Anything else,
  // such as the 32 digits without hyphens, is replaced by a new lower-case one that is stored in
  // turn.
  const std::pair<std::string, bool> cases[] = {
      {"not-a-uuid", false}, {"", false}, {"0E6A1B3C-1F2D-4A5B-8C9D-0123456789AB", true}, {"0e6a1b3c1f2d4a5b8c9d0123456789ab", false}};
  for (const auto& [stored, kept] : cases) {
    own.defaults->set("AmbrelAccount.deviceId", stored);
    // The same account object serves all rounds, so the identifier has to be read from the
    // defaults on each call; a value cached in memory would fail the rounds that keep the stored
    // one.
    const std::string id = account.ownDeviceId();
    EXPECT_EQ(id == stored, kept) << stored;
    if (!kept) {
      EXPECT_TRUE(secure::isUuid(id));
      EXPECT_EQ(id, own.defaults->string("AmbrelAccount.deviceId"));
      for (char ch : id) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(ch)));
    }
  }
}

TEST_F(AmbrelAccountKeychainTest, SignOutRemovesEveryCopyMarksSharedAndPublishesInOrder) {
  own.defaults->set("AmbrelAccount.signedUp", true);
  AmbrelAccount mine(own.context());
  AmbrelAccount theirs(other.context());
  const auto record = sampleAccount("o1", mine.ownDeviceId());
  ASSERT_TRUE(mine.writeKeychain(record));
  // The write above leaves a shared item, so a legacy copy is added by hand to give the sign-out a
  // second place to clear.
  seed("account", "", *record.toJSON(), true);
  // This account was constructed before the write and has to reload to see the record.
  theirs.reloadSharedAccount();
  ASSERT_EQ(theirs.account(), record);
  // Status and delete error are filled so that the sign-out has something to clear in each
  // property it announces.
  mine.setStatus(AmbrelAccount::Status::init_text_isError("x", false));
  mine.setDeleteError(std::string("y"));

  std::vector<AmbrelAccount::Property> order;
  // Added after the setup, so the list holds the changes made by signOut alone. The exact
  // comparison below covers their order and that each is announced once.
  mine.addWillChangeObserver([&](AmbrelAccount::Property p) { order.push_back(p); });
  mine.signOut();
  using P = AmbrelAccount::Property;
  EXPECT_EQ(order, (std::vector<P>{P::account, P::signedUpWithoutAccount, P::status, P::deleteError}));
  EXPECT_FALSE(mine.account());
  EXPECT_FALSE(mine.signedUpWithoutAccount());
  EXPECT_FALSE(mine.status());
  EXPECT_FALSE(mine.deleteError());
  // The key is removed, not set to false.
  EXPECT_FALSE(own.defaults->object("AmbrelAccount.signedUp"));
  EXPECT_FALSE(find("account", shared));
  EXPECT_FALSE(find("account", "", true));
  // The marker has to outlive the record: it tells a program that still holds an older copy to
  // drop it.
  EXPECT_TRUE(find("shared", shared));

  // The other program's next activation shows it signed out.
  other.center->post(kApplicationDidBecomeActiveNotification);
  // The reload may finish after post returns, so events are run until the account is gone.
  pumpUntil([&] { return !theirs.account(); });
  EXPECT_FALSE(theirs.account());
}

}  // namespace
