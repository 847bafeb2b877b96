/*
 * Looks up resources by name, type and optional subfolder, first in the default folder and then in
 * one named by an environment variable.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/base/Resources.h"
#include "tests/support/TestFolders.h"

TEST(ResourcesTest, FindsTheSourceTreeResourcesAndHonoursTheOverride) {
  auto root = base::resourceFolder();
  ASSERT_TRUE(root);
  EXPECT_TRUE(base::resourcePath("Localizable", "plist", "en.lproj"));
  EXPECT_FALSE(base::resourcePath("NoSuchResource", "plist"));

  const std::string other = testsupport::makeTempFolder("resources");
  testsupport::writeTextFile(other + "/chords.plist", "<plist/>");
  setenv("TOLVANE_RESOURCES", other.c_str(), 1);
  EXPECT_EQ(base::resourcePath("chords", "plist"), other + "/chords.plist");
  // The override replaces the default folder rather than adding to it: a file found above is now
  // missing.
  EXPECT_FALSE(base::resourcePath("Localizable", "plist", "en.lproj"));
  unsetenv("TOLVANE_RESOURCES");
}
