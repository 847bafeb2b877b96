/*
 * Runs one set of contract tests over the memory and file keychains, then checks what is
 * particular to each back end. In the contract tests two keychains, a and b, stand for two
 * programs over the same items: they share one group and each has one of its own, so an item
 * written by one shows what the other may see. Results are status codes, and items come back
 * through out parameters. The last test checks which back end is chosen when no Secret Service
 * answers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>

#include "platform/secure/FileKeychain.h"
#include "platform/secure/MemoryKeychain.h"
#include "platform/secure/SecretServiceKeychain.h"
#include "platform/secure/SystemKeychain.h"
#include "tests/support/TestFolders.h"

namespace {

using namespace secure;

const std::string kService = "Ambrel account";
// Both programs list this group; kOwnA and kOwnB below are each listed by one of them only.
const std::string kShared = "TEAM123456.com.ambrelmusic.account";
const std::string kOwnA = "TEAM123456.org.tolvane";
const std::string kOwnB = "TEAM123456.com.other";

// Without a group, a lookup or removal covers the groups the program holds, while an add uses the
// first of them. The legacy flag turns the query to a separate store that has no groups.
KeychainQuery q(std::optional<std::string> account, std::optional<std::string> group = std::nullopt,
                bool legacy = false) {
  return {kService, std::move(account), std::move(group), legacy};
}

// Two programs over one set of items, for each back end that keeps them itself.
struct Backend {
  const char* name;
  // Called once for each test, since the tests count on starting without items: the first update
  // below must find nothing.
  std::function<std::pair<std::unique_ptr<Keychain>, std::unique_ptr<Keychain>>()> make;
};

class KeychainContract : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { std::tie(a, b) = GetParam().make(); }
  std::unique_ptr<Keychain> a;  // groups: own A, shared
  std::unique_ptr<Keychain> b;  // groups: own B, shared
};

TEST_P(KeychainContract, AddUpdateCopyRemoveFollowTheirContracts) {
  EXPECT_EQ(a->update(q("account", kShared), "x"), kItemNotFound);
  EXPECT_EQ(a->add(q("account", kShared), "one"), kSuccess);
  EXPECT_EQ(a->add(q("account", kShared), "two"), kDuplicateItem);
  // An item needs an account name to be added, so a query that leaves it out is refused.
  EXPECT_EQ(a->add(q(std::nullopt, kShared), "no name"), kBadParameter);
  EXPECT_EQ(a->update(q("account", kShared), "three"), kSuccess);

  KeychainItem item;
  ASSERT_EQ(b->copyOne(q("account", kShared), &item), kSuccess);  // the other program sees it
  EXPECT_EQ(item.data, "three");
  EXPECT_EQ(item.group, kShared);

  // An add without a group lands in the program's first group.
  EXPECT_EQ(a->add(q("account"), "own"), kSuccess);
  std::vector<KeychainItem> all;
  ASSERT_EQ(a->copyAll(q("account"), &all), kSuccess);
  ASSERT_EQ(all.size(), 2u);
  // The shared item comes first, although kOwnA leads this program's group list.
  EXPECT_EQ(all[0].group, kShared);
  EXPECT_EQ(all[1].group, kOwnA);

  // Delete removes every match, and only matches.
  EXPECT_EQ(a->add(q("shared", kShared), "1"), kSuccess);
  // With no group in the query, this takes both the shared and the own item named "account"; the
  // item named "shared" has to survive.
  EXPECT_EQ(a->remove(q("account")), kSuccess);
  EXPECT_EQ(a->copyAll(q("account"), &all), kItemNotFound);
  EXPECT_EQ(a->copyOne(q("shared", kShared), &item), kSuccess);
  EXPECT_EQ(a->remove(q("account")), kItemNotFound);
}

TEST_P(KeychainContract, AProgramSeesOnlyItsOwnGroups) {
  ASSERT_EQ(b->add(q("account", kOwnB), "b's copy"), kSuccess);
  std::vector<KeychainItem> all;
  EXPECT_EQ(a->copyAll(q("account"), &all), kItemNotFound);
  // Naming a group the program does not hold is an error, whereas leaving the group out, as above,
  // just finds nothing.
  EXPECT_EQ(a->copyAll(q("account", kOwnB), &all), kMissingEntitlement);
  EXPECT_EQ(a->add(q("account", kOwnB), "x"), kMissingEntitlement);
  EXPECT_EQ(a->remove(q("account")), kItemNotFound);
  // This fills the list through b, so the reference tried next is a real one and only the caller
  // is wrong.
  ASSERT_EQ(b->copyAll(q("account"), &all), kSuccess);
  // Nor can it remove one through a reference.
  EXPECT_EQ(a->removeRef(all[0].ref), kItemNotFound);
  EXPECT_EQ(b->copyAll(q("account"), &all), kSuccess);
}

TEST_P(KeychainContract, LegacyStoreIsSeparateAndHasNoGroups) {
  ASSERT_EQ(a->add(q("account", std::nullopt, true), "old"), kSuccess);
  KeychainItem item;
  // The same account name without the legacy flag must not reach the legacy item.
  EXPECT_EQ(a->copyOne(q("account"), &item), kItemNotFound);
  ASSERT_EQ(a->copyOne(q("account", std::nullopt, true), &item), kSuccess);
  EXPECT_EQ(item.data, "old");
  EXPECT_TRUE(item.group.empty());
  EXPECT_EQ(a->removeRef(item.ref), kSuccess);
  EXPECT_EQ(a->copyOne(q("account", std::nullopt, true), &item), kItemNotFound);
}

TEST_P(KeychainContract, DataKeepsEveryByte) {
  // The length is given because a string built from the bare literal would end at its leading zero
  // byte. The byte 0xff is not valid UTF-8, so a back end that stores text has to encode it.
  const std::string bytes("\0\x01\xff{\"a\":1}\n", 11);
  ASSERT_EQ(a->add(q("account", kShared), bytes), kSuccess);
  KeychainItem item;
  ASSERT_EQ(b->copyOne(q("account", kShared), &item), kSuccess);
  EXPECT_EQ(item.data, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, KeychainContract,
    ::testing::Values(
        Backend{"Memory",
                [] {
                  auto store = std::make_shared<MemoryKeychainStore>();
                  // The pair's types are spelled out so that the pointers to the derived class
                  // convert to pointers to Keychain.
                  return std::make_pair<std::unique_ptr<Keychain>, std::unique_ptr<Keychain>>(
                      std::make_unique<MemoryKeychain>(store, std::vector{kOwnA, kShared}),
                      std::make_unique<MemoryKeychain>(store, std::vector{kOwnB, kShared}));
                }},
        Backend{"File",
                [] {
                  // Both keychains get the same path and no common object, so what one writes
                  // reaches the other through the disk.
                  const std::string folder = testsupport::makeTempFolder("keychain") + "/items";
                  return std::make_pair<std::unique_ptr<Keychain>, std::unique_ptr<Keychain>>(
                      std::make_unique<FileKeychain>(folder, std::vector{kOwnA, kShared}),
                      std::make_unique<FileKeychain>(folder, std::vector{kOwnB, kShared}));
                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileKeychainTest, FolderAndFileAreTheOwnersAlone) {
  // Two levels are missing below the temporary folder, so the first add has to create the parent
  // as well.
  const std::string folder = testsupport::makeTempFolder("keychain") + "/a/items";
  FileKeychain keychain(folder, {kShared});
  ASSERT_EQ(keychain.add(q("account", kShared), "secret"), kSuccess);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(keychain.itemsPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A folder that was opened up is closed again on the next write.
  ::chmod(folder.c_str(), 0755);
  ASSERT_EQ(keychain.update(q("account", kShared), "again"), kSuccess);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(FileKeychainTest, UnreadableFileFailsAndIsKept) {
  const std::string folder = testsupport::makeTempFolder("keychain");
  FileKeychain keychain(folder, {kShared});
  // Treating unreadable content as an empty store would let the next add overwrite the items in
  // it; both calls must fail and leave the bytes alone.
  testsupport::writeTextFile(keychain.itemsPath(), "{not json");
  EXPECT_EQ(keychain.add(q("account", kShared), "x"), kIoError);
  KeychainItem item;
  EXPECT_EQ(keychain.copyOne(q("account", kShared), &item), kIoError);
  EXPECT_EQ(testsupport::readTextFile(keychain.itemsPath()), "{not json");
}

TEST(MemoryKeychainTest, InjectedFaultsHitOnlyTheirOperationStoreAndGroup) {
  auto store = std::make_shared<MemoryKeychainStore>();
  MemoryKeychain keychain(store, {kOwnA, kShared});
  // A fault is chosen by operation, legacy flag and group, and gives the status to return. The "*"
  // in the next one stands for any group.
  keychain.injectFault(KeychainOp::Add, false, kShared, kMissingEntitlement);
  keychain.injectFault(KeychainOp::Copy, true, "*", -25293);
  EXPECT_EQ(keychain.add(q("account", kShared), "x"), kMissingEntitlement);
  // Without a group this add goes to kOwnA, so the fault set on kShared does not touch it.
  EXPECT_EQ(keychain.add(q("account"), "x"), kSuccess);
  EXPECT_EQ(keychain.add(q("account", std::nullopt, true), "x"), kSuccess);
  KeychainItem item;
  EXPECT_EQ(keychain.copyOne(q("account", std::nullopt, true), &item), -25293);
  EXPECT_EQ(keychain.copyOne(q("account"), &item), kSuccess);
  keychain.clearFaults();
  EXPECT_EQ(keychain.add(q("account", kShared), "x"), kSuccess);
  // One item each in kOwnA, the legacy store and kShared: the add that failed earlier left nothing
  // behind.
  EXPECT_EQ(store->items().size(), 3u);
}

TEST(SystemKeychainTest, WithoutASecretServiceTheItemFileIsUsed) {
  // A bus address nobody listens on: the check fails at once instead of hanging.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tolvane-bus", 1);
  // The limit below covers both the direct check and the one made while the keychain is chosen.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(SecretServiceKeychain::serviceAvailable());
  const std::string folder = testsupport::makeTempFolder("keychain");
  auto keychain = makeSystemKeychain({kShared}, folder);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // The cast tells which back end was picked, as the function returns only the common base type.
  ASSERT_TRUE(dynamic_cast<FileKeychain*>(keychain.get()));
  EXPECT_EQ(keychain->add(q("account", kShared), "x"), kSuccess);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
