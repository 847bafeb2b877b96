/*
 * Runs the start-up of the logic object against a preference store and checks what it leaves
 * behind: a launch counter, folders, the log file, the notification center, default preferences,
 * and the texts used by the records. InitializeLogic has to run before the accessors are read. The
 * log and the record lookup are shared by the whole process, so the tests that hook into them
 * unhook again before they end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/core/QMSLogic.h"
#include "engine/records/QMSRecordText.h"
#include "platform/base/FileManager.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "tests/support/TestFolders.h"

namespace {


TEST(QMSLogicTest, LaunchCounterCountsEveryStartAndPersists) {
  const std::string path = base::UserDefaults::standardPath();
  {
    base::UserDefaults defaults(path);
    QMSLogic first;
    first.InitializeLogic(defaults);
    EXPECT_EQ(first.session(), 1);
  }
  // A new store on the same path sees the count, so it went to storage and did not stay in the
  // first object.
  base::UserDefaults reread(path);
  EXPECT_EQ(reread.integer("_midi_session_"), 1);
  QMSLogic second;
  second.InitializeLogic(reread);
  EXPECT_EQ(second.session(), 2);
  // The store used by the second start is still alive here, so saving the count cannot wait for
  // its destructor.
  EXPECT_EQ(base::UserDefaults(path).integer("_midi_session_"), 2);
}

TEST(QMSLogicTest, MakesItsFoldersAndTheGlobalCenterAndPreferenceStore) {
  const std::string home = testsupport::testRoot() + "/home";
  std::vector<std::string> errors;
  // Lower levels are the graver ones: 2 is the level of the folder error tested further down. The
  // lambda refers to a local vector, so the observer must be removed before that vector goes out
  // of scope.
  WRLLog::shared().setLineObserver([&](int level, const std::string& line) {
    if (level <= 2) errors.push_back(line);
  });
  base::UserDefaults defaults(base::UserDefaults::standardPath());
  QMSLogic logic;
  logic.InitializeLogic(defaults);
  WRLLog::shared().setLineObserver(nullptr);

  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(logic.base_path(), home + "/.local/share/Tolvane");
  EXPECT_EQ(logic.midi_path(), home + "/Music/Tolvane");
  for (const auto& folder : {logic.preference_path(), logic.log_path(), logic.midi_path()}) {
    EXPECT_TRUE(base::isDirectory(folder)) << folder;
  }
  EXPECT_EQ(WRLLog::shared().diskLogPath(), logic.log_path() + "/Tolvane.log");
  EXPECT_EQ(WRLLog::shared().loglevel(), 3);
  ASSERT_TRUE(logic.qms_notification_center());
  EXPECT_EQ(logic.qms_notification_center()->name(), "zezev");
  ASSERT_TRUE(logic.qms_preference());
  EXPECT_EQ(logic.qms_preference()->wrl_get_obj(PREF_SAMPLE_RATE).toInt(), 44100);
  EXPECT_EQ(logic.qms_preference()->wrl_get_obj(PREF_BUFFER_SIZE).toInt(), 128);
  EXPECT_TRUE(logic.qms_preference()->wrl_get_obj(PREF_VIRTUAL_MIDI).toBool());
  EXPECT_EQ(logic.qms_preference()->wrl_get_obj(PREF_NOTE_VELOCITY).toInt(), 0);
  EXPECT_EQ(logic.qms_preference()->wrl_get_obj(PREF_NOTE_TRANSPOSE).toInt(), 0);
  EXPECT_TRUE(logic.qms_preference()->wrl_get_obj(WL_ARR_PREF_MIDI_CLOCK_DEVICES).isNull());
  ASSERT_TRUE(logic.qms_localization());
  ASSERT_TRUE(logic.qms_chord());
  auto chord = logic.qms_chord()->qms_chord_for_note_sequence({60, 64, 67});
  ASSERT_TRUE(chord);

  // A second start with the folders already there reports nothing either.
  QMSLogic again;
  // The second start reuses the vector, so it has to be empty before the new observer fills it.
  errors.clear();
  WRLLog::shared().setLineObserver([&](int level, const std::string& line) {
    if (level <= 2) errors.push_back(line);
  });
  again.InitializeLogic(defaults);
  WRLLog::shared().setLineObserver(nullptr);
  EXPECT_TRUE(errors.empty());
}

TEST(QMSLogicTest, FolderThatCannotBeMadeIsReportedAndStillUsed) {
  const std::string parent = testsupport::makeTempFolder("locked");
  // A plain file that already has the folder's name makes the creation fail whatever rights the
  // user running the test has.
  testsupport::writeTextFile(parent + "/Tolvane", "a file where the folder should be");
  std::vector<std::string> errors;
  WRLLog::shared().setLineObserver([&](int level, const std::string& line) {
    if (level == 2) errors.push_back(line);
  });
  QMSLogic logic;
  const std::string path = logic.qms_add_dir_to_dir("Tolvane", parent);
  WRLLog::shared().setLineObserver(nullptr);
  EXPECT_EQ(path, parent + "/Tolvane");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Cannot create folder " + parent + "/Tolvane"), std::string::npos);
}

}  // namespace

TEST(QMSLogicTest, ChosenLanguageReachesTheRecordsTexts) {
  // The test names no language to the logic itself, so LANG must be in place before the start.
  setenv("LANG", "de_DE.UTF-8", 1);
  base::UserDefaults defaults(base::UserDefaults::standardPath());
  QMSLogic logic;
  logic.InitializeLogic(defaults);
  EXPECT_EQ(logic.qms_localization()->text("Change Key"), "Tonart ändern");
  EXPECT_EQ(QMSRecordText::qms_text("None"), "Keine");
  // The lookup is static and would outlast this test. With null in its place a text is its own key
  // again.
  QMSRecordText::qms_set_lookup(nullptr);
  EXPECT_EQ(QMSRecordText::qms_text("None"), "None");
}
