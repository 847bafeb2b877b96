/*
 * Checks how played notes become a chord name. Records are written to a temporary property list,
 * loaded from its path and then asked with note numbers, which count by pitch class (60 is 0, 67
 * is 7). An answer comes from a match on the ordered pitch classes with their repeats, else from
 * the first listed chord whose set holds the played set, else from a chord named after the notes
 * themselves. The lowest note can swap in another reading of the record found. Further tests feed
 * odd and damaged dictionaries and check the text helpers.
 */
#include "theory/QMSChordRecognizer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/base/Plist.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestFolders.h"
#include "wrenlow/WRLLog.h"

namespace {

struct Record {
  std::string name;
  std::string codes;
};

// Builds the dictionary in the layout the loader expects: one top-level key holding an array of
// records. Both name fields get the same text, so a test that must tell them apart builds its own
// record.
base::Value chordList(const std::vector<Record>& records) {
  base::Array list;
  for (const auto& r : records) {
    base::Dict record;
    record["qms_chord_name"] = r.name;
    record["qms_chord_code_number"] = r.codes;
    record["qms_chord_code_name"] = r.name;
    list.emplace_back(std::move(record));
  }
  return base::Dict{{"qms_chords_list", std::move(list)}};
}

// Each call asks for a temporary folder of its own and returns the file's path. A failed write is
// reported here, before the loader sees the path.
std::string writeDictionary(const base::Value& value) {
  const std::string path = testsupport::makeTempFolder("dict") + "/chords.plist";
  EXPECT_TRUE(base::writePlistFile(path, value));
  return path;
}

// The null check only records a failure and still returns the pointer, since gtest's ASSERT macros
// need a function returning void.
std::shared_ptr<QMSChordRecognizer> recognizerOf(const std::vector<Record>& records) {
  auto recognizer = QMSChordRecognizer::fromPlistPath(writeDictionary(chordList(records)));
  EXPECT_NE(recognizer, nullptr);
  return recognizer;
}

// A null answer becomes "(none)", which keeps it distinct from a record whose name is empty.
std::string nameOf(const QMSChordRecognizer& recognizer, const std::vector<std::int64_t>& notes) {
  const auto chord = recognizer.qms_recognizer_chord(notes);
  return chord ? chord->qms_chord_name() : "(none)";
}

// Captures the log lines written while it lives.
class LogLines {
 public:
  // The observer captures this object's address, so the object must stay where it is until the
  // destructor removes the observer.
  LogLines() {
    WRLLog::shared().setLineObserver([this](int, const std::string& line) { lines.push_back(line); });
  }
  // This clears the observer instead of restoring an earlier one, so two of these objects must not
  // overlap in lifetime.
  ~LogLines() { WRLLog::shared().setLineObserver(nullptr); }
  std::vector<std::string> lines;
};

TEST(QMSChordRecognizerTest, ExactMatchIgnoresOrderAndOctave) {
  const auto recognizer = recognizerOf({{"Am", "0,4,9"}, {"C", "0,4,7"}});
  // Each list reduces to the pitch classes 0, 4 and 7: for example 64, 79, 36 gives 4, 7, 0, which
  // in order is 0,4,7.
  for (const auto& notes : std::vector<std::vector<std::int64_t>>{{60, 64, 67}, {67, 60, 64}, {64, 79, 36}, {4, 7, 120}})
    EXPECT_EQ(nameOf(*recognizer, notes), "C");
}

TEST(QMSChordRecognizerTest, ExactMatchTakesTheLaterDuplicateAndContainmentTheEarlier) {
  const auto recognizer = recognizerOf({{"first", "0,4,7"}, {"second", "0,4,7"}});
  // Both records stay in the list. The later one replaces the earlier only for exact matches,
  // while containment walks the list from the front.
  EXPECT_EQ(recognizer->qms_chords_list().size(), 2u);
  EXPECT_EQ(nameOf(*recognizer, {60, 64, 67}), "second");
  EXPECT_EQ(nameOf(*recognizer, {48, 60, 64, 67}), "first");  // the doubled C never matches exactly
}

TEST(QMSChordRecognizerTest, ContainmentTakesTheFirstListedChordThatHoldsThePlayedSet) {
  // List order decides here. Both C and Cmaj7 hold 0 and 4, and C wins because it comes first; D
  // stands in front to show that a chord lacking the notes is passed over.
  const auto recognizer = recognizerOf({{"D", "2,6,9"}, {"C", "0,4,7"}, {"Cmaj7", "0,4,7,11"}, {"Am", "0,4,9"}});
  EXPECT_EQ(nameOf(*recognizer, {48, 60}), "C");           // C3 and C4: 0,0
  EXPECT_EQ(nameOf(*recognizer, {60, 64}), "C");           // partial chord
  EXPECT_EQ(nameOf(*recognizer, {60, 71, 83}), "Cmaj7");   // more notes in the chord than played
  EXPECT_EQ(nameOf(*recognizer, {57, 60, 64, 76}), "Am");  // doubled E, exact key missed
}

// A record's other readings: {"qms_chord_root", "qms_chord_name"}; damaged entries are skipped.
TEST(QMSChordRecognizerTest, TheBassPicksAReadingOnlyWhenTheRecordHoldsExactlyThePlayedSet) {
  auto reading = [](base::Value root, base::Value name) {
    return base::Value(base::Dict{{"qms_chord_root", std::move(root)}, {"qms_chord_name", std::move(name)}});
  };
  base::Dict sixth{{"qms_chord_name", "Am7"}, {"qms_chord_code_number", "0,4,7,9"}, {"qms_chord_code_name", "C,E,G,A"}};
  // After the first entry come a repeated root 0, two roots outside 0 to 11, a root given as text,
  // an empty name, a root given as a real number and a value that is no dictionary. None of them
  // may stop the record from loading.
  sixth["qms_chord_readings"] = base::Array{reading(0, "C6"), reading(0, "later"), reading(12, "high"),
                                            reading(-1, "low"), reading("4", "text"), reading(7, ""),
                                            reading(2.0, "real"), base::Value("junk")};
  base::Dict thirteenth{{"qms_chord_name", "C13"}, {"qms_chord_code_number", "0,4,7,9,10"}};
  thirteenth["qms_chord_readings"] = base::Array{reading(9, "other")};
  const base::Value value = base::Dict{{"qms_chords_list", base::Array{sixth, thirteenth}}};
  const auto recognizer = QMSChordRecognizer::fromPlistPath(writeDictionary(value));
  ASSERT_NE(recognizer, nullptr);

  // The lowest note, 60, has pitch class 0, and the four notes fill the record's set exactly, so
  // the reading for root 0 applies.
  const auto c6 = recognizer->qms_recognizer_chord({60, 64, 67, 69});
  ASSERT_NE(c6, nullptr);
  EXPECT_EQ(c6->qms_chord_name(), "C6");  // the first reading of a root wins
  // A reading changes only the name; the codes and note names remain those of the record.
  EXPECT_EQ(c6->qms_chord_code_number(), "0,4,7,9");
  EXPECT_EQ(c6->qms_chord_code_name(), "C,E,G,A");
  // In the case named "other", the notes reduce to 9, 10, 4, 7, 0. The first record lacks 10, the
  // second holds exactly that set, and the lowest note, 45, gives root 9.
  const std::vector<std::pair<std::vector<std::int64_t>, std::string>> cases = {
      {{72, 64, 67, 69, 60}, "C6"},  // doubled bass, any order: containment finds the same set
      {{57, 60, 64, 67}, "Am7"},     // no reading rooted on A: the record's own
      {{64, 67, 72}, "Am7"},         // a smaller set held by the record keeps its name
      {{55, 64, 69}, "Am7"},         // damaged readings (root 7 without a name) are not kept
      {{62, 64, 67}, "D,E,G"},       // nothing holds it
      {{60, 64, 67, 69, 70}, "C13"},
      {{45, 58, 64, 67, 72}, "other"},
      {{57, 60, 64, 70}, "C13"},     // a larger chord that merely holds the notes keeps its name
  };
  for (const auto& [notes, name] : cases) EXPECT_EQ(nameOf(*recognizer, notes), name);
}

TEST(QMSChordRecognizerTest, CodePiecesAreReadAsIntegerValues) {
  // "x" reads as 0, "7th" as 7, " 4" as 4.
  const auto recognizer = recognizerOf({{"odd", "x,4"}, {"odd7", " 4,7th,11"}});
  // The repeated 64 gives 0,4,4, which rules out an exact match, so the answer depends on the
  // values read from the code text.
  EXPECT_EQ(nameOf(*recognizer, {60, 64, 64}), "odd");
  EXPECT_EQ(nameOf(*recognizer, {64, 67, 71, 71}), "odd7");
}

TEST(QMSChordRecognizerTest, UnknownSetIsNamedByItsNotesWithRepeats) {
  const auto recognizer = recognizerOf({{"D", "2,6,9"}});
  // The notes reduce to 4, 0, 0. The only record holds neither 0 nor 4, so the answer is built
  // from the played notes in ascending pitch class, with the repeat kept.
  const auto chord = recognizer->qms_recognizer_chord({64, 60, 48});
  ASSERT_NE(chord, nullptr);
  EXPECT_EQ(chord->qms_chord_name(), "C,C,E");
  EXPECT_EQ(chord->qms_chord_code_name(), "C,C,E");
  EXPECT_EQ(chord->qms_chord_code_number(), "0,0,4");
  EXPECT_EQ(nameOf(*recognizer, {66, 60, 62}), "C,D,F#");
  // Stored nowhere: the dictionary is unchanged.
  EXPECT_EQ(recognizer->qms_chords_list().size(), 1u);
}

// An empty set is contained in every chord, so without a special case containment would answer
// "C". Callers must be ready for null.
TEST(QMSChordRecognizerTest, EmptyNoteListGivesNone) {
  const auto recognizer = recognizerOf({{"C", "0,4,7"}});
  EXPECT_EQ(recognizer->qms_recognizer_chord({}), nullptr);
}

// An empty list is still a valid dictionary and yields a recognizer, unlike a dictionary that
// lacks the list.
TEST(QMSChordRecognizerTest, DictionaryWithoutRecordsNamesEverythingByItsNotes) {
  const auto recognizer = recognizerOf({});
  EXPECT_TRUE(recognizer->qms_chords_list().empty());
  EXPECT_EQ(nameOf(*recognizer, {67, 60, 64}), "C,E,G");
  EXPECT_EQ(nameOf(*recognizer, {61}), "C#");
}

TEST(QMSChordRecognizerTest, EntriesThatAreNotRecordsAreSkippedAndMissingFieldsAreEmpty) {
  base::Value value = base::Dict{
      {"qms_chords_list", base::Array{base::Value("text"), base::Dict{{"qms_chord_code_number", "0,4,7"}},
                                      base::Dict{{"qms_chord_name", 7}, {"qms_chord_code_number", "2,7"}}}}};
  const auto recognizer = QMSChordRecognizer::fromPlistPath(writeDictionary(value));
  ASSERT_NE(recognizer, nullptr);
  // Of three entries only the plain text is dropped. The record with a number for a name is kept
  // with an empty one.
  ASSERT_EQ(recognizer->qms_chords_list().size(), 2u);
  EXPECT_EQ(recognizer->qms_chords_list()[0]->qms_chord_code_number(), "0,4,7");
  EXPECT_EQ(recognizer->qms_chords_list()[0]->qms_chord_name(), "");
  EXPECT_EQ(recognizer->qms_chords_list()[1]->qms_chord_name(), "");
}

TEST(QMSChordRecognizerTest, MissingOrDamagedDictionaryGivesNoRecognizerAndALogLine) {
  const std::string folder = testsupport::makeTempFolder("bad");
  testsupport::writeTextFile(folder + "/garbage.plist", "<?xml version=\"1.0\"?><plist><dict><key>");
  testsupport::writeTextFile(folder + "/empty.plist", "");
  // The last three files parse as property lists but have the wrong shape: no list key, text in
  // place of the list, and an array at the top.
  const std::string noList = folder + "/nolist.plist";
  ASSERT_TRUE(base::writePlistFile(noList, base::Dict{{"other", 1}}));
  const std::string wrongList = folder + "/wronglist.plist";
  ASSERT_TRUE(base::writePlistFile(wrongList, base::Dict{{"qms_chords_list", "0,4,7"}}));
  const std::string notDict = folder + "/array.plist";
  ASSERT_TRUE(base::writePlistFile(notDict, base::Array{base::Value(1)}));

  for (const std::string& path :
       {folder + "/absent.plist", folder + "/garbage.plist", folder + "/empty.plist", noList, wrongList, notDict}) {
    // A fresh capture for each path keeps the count of exactly one line from including earlier
    // failures.
    LogLines log;
    EXPECT_EQ(QMSChordRecognizer::fromPlistPath(path), nullptr) << path;
    ASSERT_EQ(log.lines.size(), 1u) << path;
    EXPECT_NE(log.lines[0].find(path), std::string::npos);
  }

  // The resource lookup itself: a resource folder holding a damaged chords.plist.
  testsupport::ScopedEnv resources("TOLVANE_RESOURCES", folder.c_str());
  testsupport::writeTextFile(folder + "/chords.plist", "not a property list");
  LogLines log;
  EXPECT_EQ(QMSChordRecognizer::QMSChordController_Load(), nullptr);
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST(QMSChordRecognizerTest, CodeAndNameTexts) {
  EXPECT_EQ(QMSChordRecognizer::x_qms_recognizer_codes_to_codes_list({0, 4, 7}), "0,4,7");
  // Values are reduced modulo 12 one by one and repeats survive: 13 and 25 both become 1.
  EXPECT_EQ(QMSChordRecognizer::x_qms_recognizer_codes_to_codes_list({13, 25}), "1,1");
  EXPECT_EQ(QMSChordRecognizer::x_qms_recognizer_codes_to_notes_list({0, 4, 7}), "C,E,G");
  EXPECT_EQ(QMSChordRecognizer::x_qms_recognizer_codes_to_notes_list({10}), "A#");
  EXPECT_EQ(QMSChordRecognizer::x_qms_recognizer_codes_to_codes_list({}), "");
  EXPECT_EQ(QMSChordRecognizer::x_qms_recognizer_codes_to_notes_list({}), "");
}

}  // namespace
