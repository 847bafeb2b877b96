/*
 * Checks a preference store that lays saved values over presets and posts a notification named
 * after the key when a value is set. Separate store objects on one folder show what really reached
 * the disk. Damaged and unwritable storage must leave the store usable from presets and memory.
 */
#include <gtest/gtest.h>

#include "platform/base/NotificationCenter.h"
#include "tests/support/TestFolders.h"
#include "wrenlow/WRLPreference.h"

namespace {

struct Store : WRLPreference {
  base::Dict wrl_presets() override { return {{"PREF_SAMPLE_RATE", 44100}, {"PREF_VIRTUAL_MIDI", true}}; }
};

TEST(WRLPreferenceTest, DefaultsThenStoredValuesWrittenThroughWithOneNotificationEach) {
  const std::string folder = testsupport::makeTempFolder("Preference");
  int posts = 0;
  const auto token = base::NotificationCenter::defaultCenter().addObserver(
      "PREF_SAMPLE_RATE", nullptr, [&](const base::Notification&) { ++posts; });

  Store store;
  store.InitializePreference(folder);
  EXPECT_EQ(store.wrl_get_obj("PREF_SAMPLE_RATE").toInt(), 44100);
  EXPECT_TRUE(store.wrl_get_obj("WL_ARR_PREF_MIDI_CLOCK_DEVICES").isNull());

  store.wrl_set_key_obj("PREF_SAMPLE_RATE", 48000);
  // Counted straight after the call with no queue run in between, so the notification has to be
  // posted synchronously.
  EXPECT_EQ(posts, 1);
  EXPECT_TRUE(store.wrl_synchronize());

  // Shares nothing with the first store but the folder, so 48000 can only come from the file.
  Store reopened;
  reopened.InitializePreference(folder);
  EXPECT_EQ(reopened.wrl_get_obj("PREF_SAMPLE_RATE"), base::Value(48000));
  EXPECT_TRUE(reopened.wrl_get_obj("PREF_VIRTUAL_MIDI").toBool());
  base::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(WRLPreferenceTest, DamagedStoreFallsBackToDefaultsAndUnwritableStoreStillNotifies) {
  const std::string folder = testsupport::makeTempFolder("Preference");
  // The file ends right after a key, so no value can be read and the preset 44100 applies.
  testsupport::writeTextFile(folder + "/preferences.plist", "<plist><dict><key>PREF_SAMPLE_RATE</key>");
  Store store;
  store.InitializePreference(folder);
  EXPECT_EQ(store.wrl_get_obj("PREF_SAMPLE_RATE").toInt(), 44100);

  int posts = 0;
  const auto token = base::NotificationCenter::defaultCenter().addObserver(
      "PREF_VIRTUAL_MIDI", nullptr, [&](const base::Notification&) { ++posts; });
  Store lost;
  lost.InitializePreference(folder + "/no/such/folder");
  lost.wrl_set_key_obj("PREF_VIRTUAL_MIDI", false);
  EXPECT_FALSE(lost.wrl_synchronize());
  EXPECT_FALSE(lost.wrl_get_obj("PREF_VIRTUAL_MIDI").toBool());  // kept for this run
  EXPECT_EQ(posts, 1);
  // The observer captures `posts` by reference and must be removed before that local goes.
  base::NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
