/*
 * Builds the standard context with the session bus address pointing at a path that does not exist,
 * and checks that the sign-in then lives in files private to the user. A second account over a new
 * standard context must read back what the first one wrote.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "AmbrelAccount/AmbrelSettings.h"
#include "platform/base/FileManager.h"
#include "platform/base/Folders.h"
#include "tests/AmbrelAccount/AccountTestSupport.h"

namespace {

using namespace accounttest;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  // Zero stands for a failed stat, so a missing file or folder cannot pass as one with the
  // expected mode.
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(AmbrelAccountStandardTest, WithoutASecretServiceTheSignInLivesInPrivateFilesOfTheUser) {
  // Set before the first context is made and unset after the second has been read, so that both
  // run without a bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tolvane-bus", 1);
  const AmbrelAccountContext context = AmbrelAccountContext::standard();
  EXPECT_EQ(context.dataFolder, base::dataFolder() + "/Tolvane");
  EXPECT_EQ(context.appVersion, AmbrelSettings::appVersion);
  EXPECT_FALSE(context.appVersion.empty());
  EXPECT_EQ(context.keychain->accessGroups(),
            (std::vector<std::string>{AmbrelSettings::appGroup, AmbrelAccount::sharedGroup()}));

  AmbrelAccount account(context);
  EXPECT_TRUE(account.needsSignIn());
  const auto record = sampleAccount("std1", account.ownDeviceId());
  ASSERT_TRUE(account.writeKeychain(record));
  const std::string folder = base::dataFolder() + "/ambrelmusic/keychain";
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(folder + "/items.json"), 0600u);
  // The keychain took the record, so the container file used as the last fallback must not appear.
  EXPECT_FALSE(base::fileExists(context.dataFolder + "/AmbrelAccount/account.json"));

  AmbrelAccount restarted(AmbrelAccountContext::standard());
  EXPECT_EQ(restarted.account(), record);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
