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
// roads must name every chord of the dictionary alike, with the same bass.
TEST_F(QMSChordDictionaryTest, ExactMatchAndContainmentAgreeOnEveryRecord) {
  for (const auto& chord : recognizer_->qms_chords_list()) {
    const auto pcs = codes(chord->qms_chord_code_number());
    const std::vector<std::int64_t> notes = voicing(pcs);
    const auto exact = recognizer_->qms_recognizer_chord(notes);
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(exact->qms_chord_code_number(), chord->qms_chord_code_number()) << chord->qms_chord_name();
    for (const std::int64_t doubled : {pcs.front(), pcs.back()}) {
      std::vector<std::int64_t> twoHands = notes;
      twoHands.push_back(96 + doubled);
      EXPECT_EQ(nameOf(twoHands), exact->qms_chord_name()) << chord->qms_chord_name() << " doubled";
    }
    std::vector<std::int64_t> bassDoubled = notes;
    bassDoubled.push_back(notes.front() - 12);
    EXPECT_EQ(nameOf(bassDoubled), exact->qms_chord_name()) << chord->qms_chord_name() << " bass doubled";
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

// Sets with several readings carry the one chosen; with a bass that roots none
// of the other readings, that one names them. These tests pin the choice.
TEST_F(QMSChordDictionaryTest, AmbiguousSetsCarryTheChosenReadingOverAnyOtherBass) {
  const std::vector<std::pair<std::vector<std::int64_t>, std::string>> cases = {
      {{4, 7, 9, 0}, "Am7"},              // C6 over E
      {{7, 9, 0, 4}, "Am7"},              // C6 over G
      {{3, 7, 9, 0}, "Am7b5"},            // Cm6 over Eb
      {{2, 7, 0}, "Gsus4"},               // Csus2 over D
      {{4, 7, 9, 0, 2}, "C6/9"},          // D9sus4 over E
      {{4, 6, 10, 0}, "C7b5"},            // F#7b5 over E
      {{2, 4, 7, 9, 11, 0}, "Am11"},      // Cmaj13 over D
      {{2, 4, 6, 7, 9, 10, 0}, "F#7alt"}, // C13#11 over D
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

// When a set reads as several chords, the bass decides which one is meant: the
// reading rooted on the lowest note, the same for every octave, order and
// doubling of the notes above it.
TEST_F(QMSChordDictionaryTest, TheBassChoosesAmongTheReadingsOfASet) {
  struct Case {
    std::vector<std::int64_t> steps;  // from the root; the first is the bass
    std::int64_t nameRoot;            // semitones from the root to the named chord's root
    const char* suffix;
  };
  const std::vector<Case> cases = {
      {{0, 4, 7, 9}, 0, "6"},       {{9, 12, 16, 19}, 9, "m7"},        // C6 against Am7
      {{0, 3, 7, 9}, 0, "m6"},      {{9, 12, 15, 19}, 9, "m7b5"},      // Cm6 against Am7b5
      {{0, 2, 7}, 0, "sus2"},       {{7, 12, 14}, 7, "sus4"},          // Csus2 against Gsus4
      {{0, 5, 7, 10, 14}, 0, "9sus4"}, {{10, 12, 14, 17, 19}, 10, "6/9"},  // C9sus4 against A#6/9
      {{3, 7, 10, 12}, 3, "6"},     {{0, 3, 7, 10}, 0, "m7"},          // D#6 is Cm7 over its third
      {{0, 3, 6, 9}, 0, "dim7"},    {{3, 6, 9, 12}, 3, "dim7"},  {{6, 9, 12, 15}, 6, "dim7"},
      {{9, 12, 15, 18}, 9, "dim7"},
      {{0, 4, 8}, 0, "aug"},        {{4, 8, 12}, 4, "aug"},       {{8, 12, 16}, 8, "aug"},
      {{0, 4, 6, 10}, 0, "7b5"},    {{6, 10, 12, 16}, 6, "7b5"},
      {{0, 6}, 0, "dim(no3)"},      {{6, 12}, 6, "dim(no3)"},
      {{0, 4, 7, 9, 11, 14}, 0, "maj13"}, {{9, 12, 14, 16, 19, 23}, 9, "m11"},
  };
  for (std::int64_t root = 0; root < 12; ++root) {
    for (const auto& c : cases) {
      const std::string name = QMSChordController::qms_note_name((root + c.nameRoot) % 12) + c.suffix;
      std::vector<std::int64_t> notes;
      for (const std::int64_t step : c.steps) notes.push_back(48 + root + step);
      SCOPED_TRACE(name);
      EXPECT_EQ(nameOf(notes), name);
      std::vector<std::int64_t> varied(notes.rbegin(), notes.rend() - 1);  // upper notes reversed
      for (std::int64_t& note : varied) note += 12;                       // and an octave up
      varied.push_back(notes.front());
      varied.push_back(notes.back() + 24);  // a doubled upper note
      EXPECT_EQ(nameOf(varied), name);
      std::vector<std::int64_t> bassDoubled = notes;
      bassDoubled.push_back(notes.front() - 12);
      bassDoubled.push_back(notes.front() + 12);
      EXPECT_EQ(nameOf(bassDoubled), name);
    }
  }
}

// Chords of one reading keep their name in every inversion: the bass only
// chooses between readings, it never adds a slash.
TEST_F(QMSChordDictionaryTest, InversionsOfTriadsAndSeventhsKeepTheirName) {
  const std::vector<std::pair<std::vector<std::int64_t>, const char*>> kinds = {
      {{0, 4, 7}, ""}, {{0, 3, 7}, "m"}, {{0, 4, 7, 10}, "7"}, {{0, 4, 7, 11}, "maj7"}, {{0, 3, 7, 11}, "m(maj7)"},
  };
  for (std::int64_t root = 0; root < 12; ++root) {
    for (const auto& [steps, suffix] : kinds) {
      for (std::size_t inversion = 0; inversion < steps.size(); ++inversion) {
        std::vector<std::int64_t> notes;
        for (std::size_t i = 0; i < steps.size(); ++i) {
          const std::size_t k = (inversion + i) % steps.size();
          notes.push_back(48 + root + steps[k] + (k < inversion ? 12 : 0));
        }
        EXPECT_EQ(nameOf(notes), QMSChordController::qms_note_name(root) + suffix) << "inversion " << inversion;
      }
    }
  }
  EXPECT_EQ(nameOf({64, 67, 72}), "C");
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
