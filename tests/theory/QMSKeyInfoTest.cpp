/*
 * Checks what a key derives from its note number: name, octave index, pitch class and colour.
 * Middle values such as 60 show the rule: 60 / 12 is 5, and two less gives the 3 in "C3". Answers
 * are kept once asked for, so the order of questions and note changes matters.
 */
#include "theory/QMSKeyInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The on-screen keyboard's 92 keys run from C0 (24) to G7 (115).
TEST(QMSKeyInfoTest, OnScreenKeyboardNamesAndColours) {
  int white = 0;
  int black = 0;
  for (std::uint64_t note = 24; note <= 115; ++note) {
    QMSKeyInfo key(note);
    (key.qms_note_black() ? black : white)++;
    EXPECT_EQ(key.qms_normalized_note(), static_cast<std::int64_t>(note % 12));
  }
  // Seven full octaves give 49 white and 35 black keys; the last eight notes, C to G, add 5 and 3.
  EXPECT_EQ(white, 54);
  EXPECT_EQ(black, 38);

  struct Case {
    std::uint64_t note;
    const char* name;
    const char* type;
    std::int64_t index;
    bool black;
  };
  const std::vector<Case> cases = {
      {24, "C0", "C", 0, false},  {25, "C#0", "C#", 0, true}, {61, "C#3", "C#", 3, true},
      {64, "E3", "E", 3, false},  {70, "A#3", "A#", 3, true}, {115, "G7", "G", 7, false},
  };
  for (const auto& c : cases) {
    QMSKeyInfo key(c.note);
    EXPECT_EQ(key.qms_note_name(), c.name) << c.note;
    EXPECT_EQ(key.qms_note_type(), c.type) << c.note;
    EXPECT_EQ(key.qms_note_index(), c.index) << c.note;
    EXPECT_EQ(key.qms_note_black(), c.black) << c.note;
  }
}

TEST(QMSKeyInfoTest, NameAndPitchClassAreKeptFromTheFirstQuestion) {
  QMSKeyInfo key;
  key.setQms_note(60);
  EXPECT_EQ(key.qms_note_name(), "C3");
  EXPECT_EQ(key.qms_normalized_note(), 0);
  key.setQms_note(61);
  EXPECT_EQ(key.qms_note(), 61u);
  EXPECT_EQ(key.qms_note_name(), "C3");
  EXPECT_EQ(key.qms_normalized_note(), 0);
  // Colour is first asked after the change to 61, yet it still answers for the kept 60.
  EXPECT_FALSE(key.qms_note_black());
}

TEST(QMSKeyInfoTest, EqualityIsByNote) {
  QMSKeyInfo a(60);
  QMSKeyInfo b(60);
  QMSKeyInfo c(61);
  EXPECT_TRUE(a.isEqual(&a));
  EXPECT_TRUE(a.isEqual(&b));
  EXPECT_FALSE(a.isEqual(&c));
  EXPECT_FALSE(a.isEqual(nullptr));
  EXPECT_TRUE(a.isEqualToKeyInfo(b));
  EXPECT_FALSE(a.isEqualToKeyInfo(c));
}

}  // namespace
