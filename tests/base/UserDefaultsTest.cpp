/*
 * Checks a settings store backed by a plist file, mostly by writing through one instance and
 * reading the path back through a fresh one, which sees only what reached the disk. Changes take
 * effect in memory at once and are written later; synchronize() writes what is pending and reports
 * whether that worked.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/Plist.h"
#include "platform/base/UserDefaults.h"
#include "tests/support/TestFolders.h"

TEST(UserDefaultsTest, WritesThroughAtOnceAndKeepsTypes) {
  const std::string path = base::UserDefaults::standardPath();
  EXPECT_EQ(path, testsupport::testRoot() + "/home/.config/Tolvane/defaults.plist");
  {
    base::UserDefaults defaults(path);
    EXPECT_EQ(defaults.integer("_midi_session_"), 0);
    defaults.set("_midi_session_", 3);
    defaults.set("TLMetronome.volume", 0.5);
    defaults.set("TLCompactUI", true);
  }  // what is pending is written as the defaults go
  auto onDisk = base::readPlistFile(path);
  ASSERT_TRUE(onDisk);
  // The number keeps its integer type in the file rather than turning into a real or a string.
  EXPECT_TRUE(onDisk->find("_midi_session_")->isInteger());

  base::UserDefaults again(path);
  EXPECT_EQ(again.integer("_midi_session_"), 3);
  EXPECT_DOUBLE_EQ(again.real("TLMetronome.volume"), 0.5);
  EXPECT_TRUE(again.boolean("TLCompactUI"));
  again.remove("TLCompactUI");
  again.synchronize();
  EXPECT_FALSE(base::UserDefaults(path).object("TLCompactUI"));
}

TEST(UserDefaultsTest, DamagedFileStartsEmptyAndIsRepairedOnWrite) {
  const std::string path = testsupport::makeTempFolder() + "/defaults.plist";
  // The text breaks off inside the integer element, so nothing of it may be taken over, not even
  // the key x.
  testsupport::writeTextFile(path, "<plist><dict><key>x</key><integer>1");
  base::UserDefaults defaults(path);
  EXPECT_FALSE(defaults.object("x"));
  defaults.set("y", 2);
  EXPECT_TRUE(defaults.synchronize());
  EXPECT_EQ(base::UserDefaults(path).integer("y"), 2);
}

TEST(UserDefaultsTest, AFailedWriteIsRetriedBySynchronize) {
  const std::string folder = testsupport::makeTempFolder();
  // A plain file at the folder's path makes it impossible to create the folder, which forces the
  // write to fail until the file is removed.
  testsupport::writeTextFile(folder + "/Tolvane", "a file where the folder should be");
  base::UserDefaults defaults(folder + "/Tolvane/defaults.plist");
  defaults.set("_midi_session_", 4);
  EXPECT_EQ(defaults.integer("_midi_session_"), 4);  // kept for this run
  EXPECT_FALSE(defaults.synchronize());
  std::filesystem::remove(folder + "/Tolvane");
  // No set() comes in between: the value from the failed write is still pending.
  EXPECT_TRUE(defaults.synchronize());
  EXPECT_EQ(base::UserDefaults(folder + "/Tolvane/defaults.plist").integer("_midi_session_"), 4);
}

TEST(UserDefaultsTest, ABurstOfChangesIsOneWriteOffTheCallingThread) {
  const std::string path = testsupport::makeTempFolder() + "/Tolvane/defaults.plist";
  base::UserDefaults defaults(path);
  for (int i = 0; i < 200; ++i) defaults.set("NSWindow Frame QMSDocument", "0 0 " + std::to_string(800 + i) + " 600");
  // Nothing waited for the disk.
  EXPECT_EQ(defaults.writes(), 0u);
  EXPECT_TRUE(defaults.synchronize());
  EXPECT_EQ(defaults.writes(), 1u);
  // The last change wins: i ends at 199, so the third number is 800 + 199 = 999.
  EXPECT_EQ(base::UserDefaults(path).string("NSWindow Frame QMSDocument"), "0 0 999 600");
  // Nothing pending: nothing more is written.
  EXPECT_TRUE(defaults.synchronize());
  EXPECT_EQ(defaults.writes(), 1u);
}
