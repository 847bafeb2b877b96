/*
 * Checks the chord controller's note naming, key menus, dictionary loading and key models. The
 * naming functions are static and tested with tables that include negative and extreme numbers.
 * Recognition needs InitializeChords first, which loads the dictionary on another thread; the
 * first use waits for that thread. The lists for the key menus are there even when the dictionary
 * is not.
 */
#include "theory/QMSChordController.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TestFolders.h"
#include "wrenlow/WRLLog.h"

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The remainder keeps the sign of the number: -13 % 12 is -1, which reads "None", while other
// negative remainders fall back to "C". The largest value leaves 7, hence "G".
TEST(QMSChordControllerTest, NoteNameFollowsTheTruncatingRemainder) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {-1, "None"}, {-13, "None"}, {-2, "C"}, {-11, "C"}, {-12, "C"}, {0, "C"},   {1, "C#"},
      {11, "B"},    {12, "C"},     {61, "C#"}, {127, "G"}, {kMax, "G"}, {kMin, "C"},
  };
  for (const auto& [n, name] : cases) EXPECT_EQ(QMSChordController::qms_note_name(n), name) << n;
}

// The octave is n / 12 - 2 with integer division. Since -1 / 12 is 0, -1 shares octave -2 with 0
// to 11, and -12 is the first to reach -3.
TEST(QMSChordControllerTest, OctaveTruncatesTowardZero) {
  const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
      {0, -2}, {11, -2}, {12, -1}, {59, 2}, {60, 3}, {127, 8}, {-1, -2}, {-12, -3}, {kMax, kMax / 12 - 2},
  };
  for (const auto& [n, octave] : cases) EXPECT_EQ(QMSChordController::qms_note_octave(n), octave) << n;
}

TEST(QMSChordControllerTest, NameWithOctave) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "C-2"}, {11, "B-2"}, {24, "C0"}, {60, "C3"}, {61, "C#3"}, {127, "G8"}, {-1, "None-2"},
  };
  for (const auto& [n, name] : cases) EXPECT_EQ(QMSChordController::qms_note_name_with_octave(n), name) << n;
}

// Unknown names give 0, the same as "C", so a caller cannot tell them apart by the result. Flats
// are not read and blanks are not trimmed.
TEST(QMSChordControllerTest, NoteCodeReadsSharpNamesInAnyCase) {
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"C", 0}, {"c#", 1}, {"a#", 10}, {"B", 11}, {"b", 11}, {"Db", 0}, {"None", 0}, {"", 0}, {" E", 0}, {"E ", 0},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(QMSChordController::qms_note_code(name), code) << name;
}

TEST(QMSChordControllerTest, KeyTypeNames) {
  EXPECT_EQ(QMSChordController::qms_key_scale_name_for_enum(0), "None");
  EXPECT_EQ(QMSChordController::qms_key_scale_name_for_enum(1), "Major");
  EXPECT_EQ(QMSChordController::qms_key_scale_name_for_enum(2), "Minor");
  EXPECT_EQ(QMSChordController::qms_key_scale_name_for_enum(3), "");
  EXPECT_EQ(QMSChordController::qms_key_scale_name_for_enum(std::numeric_limits<std::uint64_t>::max()), "");
}

TEST(QMSChordControllerTest, InitializeChordsOffersTheKeyMenusAndLoadsTheDictionary) {
  QMSChordController chords;
  chords.InitializeChords();
  EXPECT_EQ(chords.qms_key_scale(), (std::vector<std::uint64_t>{0, 1, 2}));
  // The leading -1 is the "None" entry, as qms_note_name names it, followed by the twelve pitch
  // classes.
  EXPECT_EQ(chords.qms_note_values(), (std::vector<std::int64_t>{-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  ASSERT_NE(chords.my_chord_recognizer(), nullptr);

  const auto chord = chords.qms_chord_for_note_sequence({60, 64, 67});
  ASSERT_NE(chord, nullptr);
  EXPECT_EQ(chord->qms_chord_name(), "C");
  EXPECT_EQ(chords.qms_chord_for_note_sequence({}), nullptr);
}

TEST(QMSChordControllerTest, WithoutTheDictionaryEveryRecognitionGivesNone) {
  // An existing resource folder without chords.plist.
  testsupport::ScopedEnv resources("TOLVANE_RESOURCES", testsupport::makeTempFolder("resources").c_str());
  std::vector<std::string> lines;
  std::vector<std::thread::id> threads;
  // The observer writes to these local vectors from the loading thread. They are read only after
  // the recognizer call below has waited for the load, and the observer is removed before they go
  // out of scope.
  WRLLog::shared().setLineObserver([&](int, const std::string& line) {
    lines.push_back(line);
    threads.push_back(std::this_thread::get_id());
  });

  QMSChordController chords;
  chords.InitializeChords();
  // The first use waits for the dictionary's thread.
  EXPECT_EQ(chords.my_chord_recognizer(), nullptr);
  WRLLog::shared().setLineObserver(nullptr);

  // A missing dictionary must give null for the same notes that are named "C" when it is loaded.
  EXPECT_EQ(chords.qms_chord_for_note_sequence({60, 64, 67}), nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("chords.plist"), std::string::npos);
  // Read off the thread that initialised it, which a launch does not hold up.
  EXPECT_NE(threads[0], std::this_thread::get_id());
  // The lists do not depend on the dictionary.
  EXPECT_EQ(chords.qms_key_scale().size(), 3u);
  EXPECT_EQ(chords.qms_note_values().size(), 13u);
}

TEST(QMSChordControllerTest, ScaleNoteMakesKeyModelsWithinTheFactoryBounds) {
  QMSChordController chords;
  // The scale comes first, then the note: 2 is Minor and 9 is A. The "None" entries of both menus,
  // scale 0 and note -1, make no key model, so callers have to expect null.
  const auto key = chords.qms_scale_note(2, 9);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->qms_scale_name(), "A Minor");
  EXPECT_EQ(chords.qms_scale_note(0, 9), nullptr);
  EXPECT_EQ(chords.qms_scale_note(1, -1), nullptr);
}

}  // namespace
