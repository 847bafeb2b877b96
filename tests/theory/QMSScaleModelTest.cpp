/*
 * Checks the major and minor key models and the chord tables they carry. A factory turns a key
 * type and root into a model holding seven scale notes and a table of chords, each with a root,
 * function, type, group and pitch classes. Detection looks up a played set in that table and
 * returns the table's own chord object, which the tests turn back into a row number. Chords refer
 * back to their model without keeping it alive.
 */
#include "theory/QMSScaleModel.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Notes = std::vector<std::int64_t>;

std::shared_ptr<QMSScaleModel> key(std::uint64_t type, std::int64_t root) {
  auto model = QMSScaleModel::QMSScaleModel_root_note(type, root);
  EXPECT_NE(model, nullptr);
  return model;
}

// The 1-based table row of a detected chord, 0 for none.
std::size_t rowOf(const QMSScaleModel& model, const std::shared_ptr<const QMSChordScaleModel>& chord) {
  // The comparison is by pointer, so a chord with equal contents that is not the table's own
  // object counts as 0.
  const auto& chords = model.qms_scale_chords();
  for (std::size_t i = 0; i < chords.size(); ++i)
    if (chords[i] == chord) return i + 1;
  return 0;
}

// Type 0 and negative roots are refused, even -12, which is a multiple of an octave. Roots of 12
// and above are reduced instead: 14 becomes 2, hence D.
TEST(QMSScaleModelTest, FactoryBounds) {
  EXPECT_EQ(QMSScaleModel::QMSScaleModel_root_note(0, 0), nullptr);
  EXPECT_EQ(QMSScaleModel::QMSScaleModel_root_note(1, -1), nullptr);
  EXPECT_EQ(QMSScaleModel::QMSScaleModel_root_note(2, -12), nullptr);

  const auto d = key(1, 14);
  EXPECT_EQ(d->qms_root_note(), 2);
  EXPECT_EQ(d->qms_scale_type(), 1u);
  EXPECT_EQ(d->qms_scale_name(), "D Major");
  EXPECT_EQ(d->qms_scale_notes(), (Notes{2, 4, 6, 7, 9, 11, 1}));
  EXPECT_EQ(key(1, 12)->qms_scale_name(), "C Major");
  EXPECT_EQ(key(2, 11)->qms_scale_name(), "B Minor");
}

// Unlike type 0, a type above 2 still gives a model. Its name is the root's name and a space with
// nothing after it, and every lookup on it comes back empty.
TEST(QMSScaleModelTest, KeyTypeAboveTwoHasNoNotesAndNoChords) {
  const auto odd = key(3, 0);
  EXPECT_EQ(odd->qms_scale_name(), "C ");
  EXPECT_TRUE(odd->qms_scale_notes().empty());
  EXPECT_TRUE(odd->qms_scale_chords().empty());
  EXPECT_EQ(odd->qms_string_scale(), "");
  for (std::int64_t pc = 0; pc < 12; ++pc) EXPECT_FALSE(odd->qms_in_key(pc));
  EXPECT_EQ(odd->qms_detect_chord_scale({0, 4, 7}), nullptr);
}

TEST(QMSScaleModelTest, ScaleNotesRootAndMembership) {
  const auto c = key(1, 0);
  EXPECT_EQ(c->qms_string_scale(), "C D E F G A B");
  const std::set<std::int64_t> inC = {0, 2, 4, 5, 7, 9, 11};
  for (std::int64_t pc = 0; pc < 12; ++pc) {
    EXPECT_EQ(c->qms_in_key(pc), inC.count(pc) == 1) << pc;
    EXPECT_EQ(c->qms_in_root(pc), pc == 0) << pc;
  }

  const auto a = key(2, 9);
  EXPECT_EQ(a->qms_scale_name(), "A Minor");
  // The minor steps 0, 2, 3, 5, 7, 8, 10 are added to 9 and reduced modulo 12, so the third note
  // is 12, stored as 0. The list starts at the root and is not in ascending order.
  EXPECT_EQ(a->qms_scale_notes(), (Notes{9, 11, 0, 2, 4, 5, 7}));
  EXPECT_EQ(a->qms_string_scale(), "A B C D E F G");
  EXPECT_TRUE(a->qms_in_root(9));
  EXPECT_EQ(QMSScaleModel::qms_key_scale_for_note_key_scale(12, 2), (Notes{0, 2, 3, 5, 7, 8, 10}));
  EXPECT_TRUE(QMSScaleModel::qms_key_scale_for_note_key_scale(0, 0).empty());
}

TEST(QMSScaleModelTest, DetectionInCMajor) {
  const auto c = key(1, 0);
  struct Case {
    Notes pitchClasses;
    std::size_t row;  // 0: none
  };
  // Order does not matter, but the count does: 0,0,4,7 and the partial 0,4 both find nothing.
  // There is no containment step here as there is in the chord recognizer.
  const std::vector<Case> cases = {
      {{7, 11, 2}, 5},  {{2, 7, 11}, 5},    {{11, 2, 7}, 5}, {{0, 4, 7, 9}, 14}, {{9, 7, 4, 0}, 14},
      {{0, 4, 7}, 1},   {{0, 0, 4, 7}, 0},  {{0, 4}, 0},     {{}, 0},           {{1, 5, 8}, 70},
      {{1, 4, 7}, 21},  {{0, 1, 2, 3}, 0},
  };
  for (const auto& c2 : cases) EXPECT_EQ(rowOf(*c, c->qms_detect_chord_scale(c2.pitchClasses)), c2.row);

  const auto v = c->qms_detect_chord_scale({7, 11, 2});
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->qms_chord_func(), "V");
  EXPECT_EQ(v->qms_chord_full_name(), "G Major   V  ");
  // The notes follow ascending pitch class (2, 7, 11), so G major reads D G B and does not begin
  // with its root.
  EXPECT_EQ(v->qms_chord_full_name_plus_notes(), "G Major   V   D G B");
  EXPECT_EQ(c->qms_scale_chords()[0]->qms_chord_full_name_plus_notes(), "C Major   I   C E G");
}

TEST(QMSScaleModelTest, MinorRootsAreCountedFromTheRelativeMajor) {
  const auto cMinor = key(2, 0);
  const auto i = cMinor->qms_detect_chord_scale({0, 3, 7});
  ASSERT_EQ(rowOf(*cMinor, i), 1u);
  EXPECT_EQ(i->qms_chord_func(), "i");
  // The relative major of C minor is on 3, and 3 + 9 gives 12. For A minor it is on 0, giving 9.
  // Stored roots can therefore pass 11 and need reducing before they are compared or named.
  EXPECT_EQ(i->qms_chord_root_note(), 12);
  EXPECT_EQ(i->qms_chord_full_name_plus_notes(), "C minor   i   C D# G");
  EXPECT_EQ(key(2, 9)->qms_scale_chords()[0]->qms_chord_root_note(), 9);

  // Every minor row's root pitch class is the key root plus the row's offset.
  const std::vector<std::int64_t> offsets = {0, 2, 3, 5, 7, 8, 10};
  for (std::int64_t r = 0; r < 12; ++r) {
    const auto model = key(2, r);
    for (const auto& chord : model->qms_scale_chords()) {
      // In C++ the remainder of a negative number is negative, so 12 is added before the second
      // reduction to keep the offset within 0 to 11.
      const std::int64_t offset = ((chord->qms_chord_root_note() - r) % 12 + 12) % 12;
      EXPECT_NE(std::find(offsets.begin(), offsets.end(), offset), offsets.end());
    }
    EXPECT_EQ(model->qms_scale_chords()[1]->qms_chord_root_note() % 12, (r + 2) % 12);    // ii○
    EXPECT_EQ(model->qms_scale_chords()[59]->qms_chord_root_note() % 12, (r + 10) % 12);  // "VI sus2" on offset 10
  }
  // Major roots are not reduced: B major's Neapolitan (offset 5) is stored as 16.
  EXPECT_EQ(key(1, 11)->qms_scale_chords()[69]->qms_chord_root_note(), 16);
  // The name reduces the stored root: 16 modulo 12 is 4, which is E.
  EXPECT_EQ(key(1, 11)->qms_scale_chords()[69]->qms_chord_full_name(), "E N   N 6  ");
}

TEST(QMSScaleModelTest, TablesKeepTheirTextsAndGroups) {
  const auto c = key(1, 0);
  const auto& major = c->qms_scale_chords();
  ASSERT_EQ(major.size(), 70u);
  // Each pair gives the last row of a group and the group's text; a group begins right after the
  // previous pair's last row.
  const std::vector<std::pair<std::size_t, const char*>> majorGroups = {
      {7, "Triad"}, {15, "Seventh"}, {20, "Secondary Dominant"}, {21, "Secondary Leading Tone"},
      {49, "Other"}, {69, "Suspendend"}, {70, "Neapolitan"},
  };
  // The row counter lives outside both loops, so each group continues where the last one ended: 1
  // to 7, then 8 to 15, and so on to 70.
  std::size_t row = 1;
  for (const auto& [last, group] : majorGroups)
    for (; row <= last; ++row) EXPECT_EQ(major[row - 1]->qms_chord_group(), group) << row;

  EXPECT_EQ(major[6]->qms_chord_func(), "vii○");
  EXPECT_EQ(major[11]->qms_chord_func(), "IV");
  EXPECT_EQ(major[11]->qms_chord_type(), "Major7");
  EXPECT_EQ(major[16]->qms_chord_func(), "V7/iii");
  EXPECT_EQ(major[16]->qms_chord_notes(), (Notes{1, 4, 7, 9}));
  EXPECT_EQ(major[20]->qms_chord_type(), "○");
  EXPECT_EQ(major[60]->qms_chord_func(), "IV sus2");
  EXPECT_EQ(major[60]->qms_chord_type(), "Major7 sus2");
  EXPECT_EQ(major[61]->qms_chord_notes(), (Notes{4, 7, 9}));
  EXPECT_EQ(major[61]->qms_chord_full_name_plus_notes(), "G sus2   V sus2   E G A");

  const auto a = key(2, 9);
  const auto& minor = a->qms_scale_chords();
  ASSERT_EQ(minor.size(), 63u);
  // Groups in the minor table change after rows 7 and 15; rows 16 to 63 share one group.
  for (std::size_t i = 0; i < 63; ++i)
    EXPECT_EQ(minor[i]->qms_chord_group(), i < 7 ? "Triad" : i < 15 ? "Seventh" : "Others") << i + 1;
  EXPECT_EQ(minor[46]->qms_chord_type(), "I sus4");
  EXPECT_EQ(minor[59]->qms_chord_func(), "VI sus2");
  EXPECT_EQ(minor[8]->qms_chord_type(), "min7b5");
  // Notes are stored by pitch class, not from the chord's root: A minor's i is A C E.
  EXPECT_EQ(minor[0]->qms_chord_notes(), (Notes{0, 4, 9}));
}

// Rows whose set repeats an earlier row's are never detected, in every key.
TEST(QMSScaleModelTest, DuplicateRowsAreNeverDetected) {
  // Each pair maps a repeated row to the earlier row that detection returns for the same set. A
  // change to a table's notes or row order has to be carried into these maps.
  const std::map<std::size_t, std::size_t> majorRepeats = {
      {17, 16}, {26, 14}, {31, 15}, {32, 29}, {37, 9},  {38, 36}, {39, 36}, {44, 10}, {45, 42},
      {49, 47}, {52, 43}, {56, 48}, {60, 51}, {61, 12}, {63, 1},  {66, 58}, {67, 54}, {68, 33},
  };
  const std::map<std::size_t, std::size_t> minorRepeats = {
      {19, 17}, {24, 8},  {25, 22}, {30, 9},  {31, 28}, {36, 11}, {37, 35}, {42, 12}, {43, 40}, {46, 32},
      {50, 41}, {52, 45}, {54, 18}, {56, 44}, {58, 49}, {59, 23}, {60, 53}, {61, 48}, {62, 29},
  };
  struct Table {
    std::uint64_t type;
    const std::map<std::size_t, std::size_t>& repeats;
    // This is the table size less its repeats: 70 - 18 = 52 for major and 63 - 19 = 44 for minor.
    std::size_t distinct;
  };
  for (const Table& table : {Table{1, majorRepeats, 52}, Table{2, minorRepeats, 44}}) {
    // Moving to another root shifts every set by the same amount, so the same rows coincide in all
    // twelve keys.
    for (std::int64_t root = 0; root < 12; ++root) {
      const auto model = key(table.type, root);
      std::set<std::size_t> detected;
      for (std::size_t row = 1; row <= model->qms_scale_chords().size(); ++row) {
        // Each row's own notes are fed back into detection, which must return the row itself or
        // the earlier row with the same set.
        const auto found = rowOf(*model, model->qms_detect_chord_scale(model->qms_scale_chords()[row - 1]->qms_chord_notes()));
        const auto repeat = table.repeats.find(row);
        EXPECT_EQ(found, repeat == table.repeats.end() ? row : repeat->second)
            << "type " << table.type << " root " << root << " row " << row;
        detected.insert(found);
      }
      EXPECT_EQ(detected.size(), table.distinct);
    }
  }
}

TEST(QMSScaleModelTest, ChordsHoldTheirKeyWeakly) {
  auto model = key(1, 0);
  const auto chord = model->qms_scale_chords()[0];
  EXPECT_EQ(chord->qms_scale_model(), model);
  // This drops the only owner of the model. The chord survives through its own shared pointer, and
  // its full text can still be built because it does not need the model.
  model.reset();
  EXPECT_EQ(chord->qms_scale_model(), nullptr);
  EXPECT_EQ(chord->qms_chord_full_name_plus_notes(), "C Major   I   C E G");
}

TEST(QMSScaleModelTest, ChordNamesWithoutAType) {
  QMSChordScaleModel chord;
  // 19 modulo 12 is 7, so the name is G. With no type set, root and function are joined by a
  // single space instead of the wider spacing of typed chords.
  chord.setQms_chord_root_note(19);
  chord.setQms_chord_func("V");
  EXPECT_EQ(chord.qms_chord_full_name(), "G V");
  EXPECT_EQ(chord.qms_chord_full_name_plus_notes(), "G V");
  // Assigning sorts the notes by pitch class; until then the text with notes equals the plain
  // name.
  chord.qms_assign_notes({11, 7, 2});
  EXPECT_EQ(chord.qms_chord_notes(), (Notes{2, 7, 11}));
  EXPECT_EQ(chord.qms_chord_full_name_plus_notes(), "G V D G B");
}

}  // namespace
