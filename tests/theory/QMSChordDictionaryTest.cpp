// The shipped chord dictionary, resources/chords.plist: what users see on every
// chord they play.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "theory/QMSChordController.h"
#include "theory/QMSChordRecognizer.h"

namespace {

class QMSChordDictionaryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { recognizer_ = QMSChordRecognizer::QMSChordController_Load(); }
  static void TearDownTestSuite() { recognizer_.reset(); }

  void SetUp() override { ASSERT_NE(recognizer_, nullptr); }

  static std::string nameOf(const std::vector<std::int64_t>& notes) {
    const auto chord = recognizer_->qms_recognizer_chord(notes);
    return chord ? chord->qms_chord_name() : "(none)";
  }

  // Note numbers from pitch classes, spread over octaves from `base` up.
  static std::vector<std::int64_t> voicing(const std::vector<std::int64_t>& pitchClasses, std::int64_t base = 48) {
    std::vector<std::int64_t> notes;
    std::int64_t last = base - 1;
    for (const std::int64_t pc : pitchClasses) {
      std::int64_t note = base + pc;
      while (note <= last) note += 12;
      notes.push_back(note);
      last = note;
    }
    return notes;
  }

  static std::vector<std::int64_t> codes(const std::string& text) {
    std::vector<std::int64_t> out;
    std::stringstream in(text);
    std::string piece;
    while (std::getline(in, piece, ',')) out.push_back(std::stoll(piece));
    return out;
  }

  static inline std::shared_ptr<QMSChordRecognizer> recognizer_;
};

TEST_F(QMSChordDictionaryTest, CMajorHasOneNameInEveryOrderOctaveAndDoubling) {
  const auto reference = recognizer_->qms_recognizer_chord({60, 64, 67});
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(reference->qms_chord_name(), "C");
  EXPECT_EQ(reference->qms_chord_code_number(), "0,4,7");
  EXPECT_EQ(reference->qms_chord_code_name(), "C,E,G");
  const std::vector<std::vector<std::int64_t>> voicings = {
      {67, 64, 60},          // any order
      {48, 60, 64, 67},      // doubled C
      {64, 67, 72},          // E G and the C an octave up
      {36, 52, 67, 72, 76},  // two hands, C and E doubled
      {0, 4, 127},           // the edges of the note range
  };
  for (const auto& notes : voicings) EXPECT_EQ(recognizer_->qms_recognizer_chord(notes), reference);
}

TEST_F(QMSChordDictionaryTest, RecordsAreSortedUniqueAndSmallestFirst) {
  const auto& list = recognizer_->qms_chords_list();
  ASSERT_GT(list.size(), 400u);
  std::set<std::string> seen;
  std::size_t lastSize = 0;
  for (const auto& chord : list) {
    const auto pcs = codes(chord->qms_chord_code_number());
    SCOPED_TRACE(chord->qms_chord_name() + " " + chord->qms_chord_code_number());
    EXPECT_FALSE(chord->qms_chord_name().empty());
    EXPECT_GE(pcs.size(), 2u);
    for (std::size_t i = 0; i < pcs.size(); ++i) {
      EXPECT_TRUE(pcs[i] >= 0 && pcs[i] <= 11);
      if (i > 0) {
        EXPECT_LT(pcs[i - 1], pcs[i]);  // ascending, no repeats
      }
    }
    EXPECT_EQ(chord->qms_chord_code_name(), QMSChordRecognizer::x_qms_recognizer_codes_to_notes_list(pcs));
    EXPECT_TRUE(seen.insert(chord->qms_chord_code_number()).second) << "set listed twice";
    EXPECT_GE(pcs.size(), lastSize) << "records must run from fewest notes to most";
    lastSize = pcs.size();
  }
}

// A doubled note never matches exactly and goes to the containment walk; both
// roads must name every chord of the dictionary alike.
TEST_F(QMSChordDictionaryTest, ExactMatchAndContainmentAgreeOnEveryRecord) {
  for (const auto& chord : recognizer_->qms_chords_list()) {
    const auto pcs = codes(chord->qms_chord_code_number());
    std::vector<std::int64_t> notes = voicing(pcs);
    EXPECT_EQ(recognizer_->qms_recognizer_chord(notes), chord) << chord->qms_chord_name();
    for (const std::int64_t doubled : {pcs.front(), pcs.back()}) {
      std::vector<std::int64_t> twoHands = notes;
      twoHands.push_back(96 + doubled);
      EXPECT_EQ(recognizer_->qms_recognizer_chord(twoHands), chord) << chord->qms_chord_name() << " doubled";
    }
  }
}

TEST_F(QMSChordDictionaryTest, EveryRootHasTheCommonChordsInLeadSheetSpelling) {
  struct Kind {
    const char* suffix;
    std::vector<std::int64_t> steps;
  };
  const std::vector<Kind> kinds = {
      {"", {0, 4, 7}},          {"m", {0, 3, 7}},         {"dim", {0, 3, 6}},         {"sus4", {0, 5, 7}},
      {"7", {0, 4, 7, 10}},     {"maj7", {0, 4, 7, 11}},  {"m7", {0, 3, 7, 10}},      {"m7b5", {0, 3, 6, 10}},
      {"7sus4", {0, 5, 7, 10}}, {"m(maj7)", {0, 3, 7, 11}}, {"add9", {0, 2, 4, 7}},   {"madd9", {0, 2, 3, 7}},
      {"add11", {0, 4, 5, 7}},  {"7#5", {0, 4, 8, 10}},   {"maj7#5", {0, 4, 8, 11}},  {"9", {0, 2, 4, 7, 10}},
      {"maj9", {0, 2, 4, 7, 11}}, {"m9", {0, 2, 3, 7, 10}}, {"6/9", {0, 2, 4, 7, 9}}, {"7b9", {0, 1, 4, 7, 10}},
      {"7#9", {0, 3, 4, 7, 10}}, {"7#11", {0, 4, 6, 7, 10}}, {"7b13", {0, 4, 7, 8, 10}},
      {"11", {0, 2, 4, 5, 7, 10}}, {"m11", {0, 2, 3, 5, 7, 10}}, {"13", {0, 2, 4, 7, 9, 10}},
      {"m13", {0, 2, 3, 7, 9, 10}}, {"5", {0, 7}},
  };
  for (std::int64_t root = 0; root < 12; ++root) {
    for (const auto& kind : kinds) {
      std::vector<std::int64_t> pcs;
      for (const std::int64_t step : kind.steps) pcs.push_back((root + step) % 12);
      EXPECT_EQ(nameOf(voicing(pcs, 36)), QMSChordController::qms_note_name(root) + kind.suffix);
    }
  }
}

// Sets with several readings carry the one chosen; these tests pin the choice.
TEST_F(QMSChordDictionaryTest, AmbiguousSetsCarryTheChosenReading) {
  const std::vector<std::pair<std::vector<std::int64_t>, std::string>> cases = {
      {{0, 4, 7, 9}, "Am7"},          // C6
      {{9, 0, 4, 7}, "Am7"},
      {{0, 3, 7, 9}, "Am7b5"},        // Cm6
      {{0, 3, 6, 9}, "Cdim7"},        // also D#, F#, A dim7
      {{6, 9, 0, 3}, "Cdim7"},
      {{4, 7, 10, 1}, "C#dim7"},
      {{11, 2, 5, 8}, "Ddim7"},
      {{0, 4, 8}, "Caug"},            // also E, G# aug
      {{8, 0, 4}, "Caug"},
      {{11, 3, 7}, "D#aug"},
      {{0, 2, 7}, "Gsus4"},           // Csus2
      {{0, 2, 4, 7, 9}, "C6/9"},      // D9sus4
      {{0, 4, 6, 10}, "C7b5"},        // F#7b5
      {{0, 2, 4, 7, 9, 11}, "Am11"},  // Cmaj13
      {{0, 7}, "C5"},
      {{0, 5}, "F5"},
      {{0, 4}, "C(no5)"},
      {{0, 8}, "G#(no5)"},
      {{0, 3}, "Cm(no5)"},
      {{0, 9}, "Am(no5)"},
      {{0, 10}, "C7(no3,no5)"},
      {{0, 2}, "D7(no3,no5)"},
      {{0, 11}, "Cmaj7(no3,no5)"},
      {{0, 1}, "C#maj7(no3,no5)"},
      {{0, 6}, "Cdim(no3)"},
      {{5, 11}, "Fdim(no3)"},
  };
  for (const auto& [pcs, name] : cases) EXPECT_EQ(nameOf(voicing(pcs)), name);
}

// Voicings without the fifth (or other tones) are named by the smallest chord that holds them.
TEST_F(QMSChordDictionaryTest, PartialVoicingsFindTheSmallestChordThatHoldsThem) {
  const std::vector<std::pair<std::vector<std::int64_t>, std::string>> cases = {
      {{0, 4, 10}, "C7"},      {{0, 3, 10}, "Cm7"},   {{0, 4, 11}, "Cmaj7"},   {{7, 11, 5}, "G7"},
      {{0, 4, 10, 2}, "C9"},   {{0, 4, 10, 9}, "C13"}, {{0, 3, 10, 2}, "Cm9"}, {{0, 4, 11, 2}, "Cmaj9"},
      {{0, 4, 10, 1}, "C7b9"}, {{0, 4, 10, 3}, "C7#9"}, {{0, 2, 4}, "Cadd9"},
  };
  for (const auto& [pcs, name] : cases) EXPECT_EQ(nameOf(voicing(pcs)), name);
}

}  // namespace
