/*
 * Checks how the standard folders are worked out from the environment and from user-dirs.dirs, and
 * how directories are created. The expected paths lie under the test root's home folder, so the
 * first test needs the environment to point there.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/FileManager.h"
#include "platform/base/Folders.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestFolders.h"

TEST(FoldersTest, FollowTheXdgVariablesAndTheirFallbacks) {
  const std::string home = testsupport::testRoot() + "/home";
  EXPECT_EQ(base::homeFolder(), home);
  EXPECT_EQ(base::dataFolder(), home + "/.local/share");
  EXPECT_EQ(base::musicFolder(), home + "/Music");
  EXPECT_EQ(base::expandTilde("~/Music/x"), home + "/Music/x");

  testsupport::ScopedEnv noMusic("XDG_MUSIC_DIR", nullptr);
  EXPECT_EQ(base::musicFolder(), home + "/Music");
  // With neither the variable nor this file the answer was ~/Music. Once the file exists, its
  // "$HOME/Musik" is expanded to home + "/Musik" on the very next call, so the earlier answer is
  // not kept.
  const std::string userDirs = base::configFolder() + "/user-dirs.dirs";
  testsupport::writeTextFile(userDirs, "# c\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n");
  EXPECT_EQ(base::musicFolder(), home + "/Musik");
  ::unlink(userDirs.c_str());

  // The XDG rules accept only absolute paths, so a relative value counts as unset.
  testsupport::ScopedEnv relativeData("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(base::dataFolder(), home + "/.local/share");
}

TEST(FoldersTest, CreateDirectoryMakesIntermediatesAndReportsFailure) {
  const std::string root = testsupport::makeTempFolder();
  std::string error;
  EXPECT_TRUE(base::createDirectory(root + "/a/b/c", true, &error)) << error;
  EXPECT_TRUE(base::createDirectory(root + "/a/b/c", true, &error));  // existing is fine
  // Without intermediates the missing parent x makes this fail.
  EXPECT_FALSE(base::createDirectory(root + "/x/y", false, &error));
  EXPECT_FALSE(error.empty());

  testsupport::writeTextFile(root + "/file", "x");
  // Emptied so that the path found below must come from this call, which fails because a plain
  // file stands where a folder is needed.
  error.clear();
  EXPECT_FALSE(base::createDirectory(root + "/file/sub", true, &error));
  EXPECT_NE(error.find(root + "/file/sub"), std::string::npos);
  EXPECT_EQ(base::appendPathComponent("/a/", "/b"), "/a/b");
}
