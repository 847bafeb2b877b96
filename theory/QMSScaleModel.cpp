/*
 * Builds a musical key and its chords by transposing two fixed tables written for a root of 0. The
 * factory checks and reduces the root, creates the object under shared ownership and only then
 * fills in the name, scale and chords, because each chord takes a weak pointer back to its key.
 * Every table row becomes one chord whose notes are shifted by the root, wrapped into 0 to 11 and
 * sorted. Detection depends on that sorting: it sorts the notes asked for and compares whole lists
 * in table order.
 */
#include "theory/QMSScaleModel.h"

#include <algorithm>

#include "theory/QMSChordController.h"

namespace {

// One chord of a key's table; root and notes are semitones above the key's root.
struct ChordRow {
  const char* func;
  const char* type;
  const char* group;
  // Kept apart from the notes because those are listed in ascending order and need not begin with
  // the root: the major IV has root 5 and notes 0, 5, 9.
  std::int64_t root;
  std::vector<std::int64_t> notes;
};

// The rows are kept as they stand, odd texts and repeated sets included: the
// first row of a repeated set is the one detection finds.
const std::vector<ChordRow>& majorRows() {
  // Built when the first major key is made and shared by all later ones, so the returned reference
  // stays valid. Row order carries meaning: 0, 4, 7, 9 stands under both vi7 and Iadd6, and as vi7
  // comes first, C, E, G, A in C major is detected as vi7.
  static const std::vector<ChordRow> rows = {
    {"I", "Major", "Triad", 0, {0, 4, 7}},  // 1
    {"ii", "minor", "Triad", 2, {2, 5, 9}},  // 2
    {"iii", "minor", "Triad", 4, {4, 7, 11}},  // 3
    {"IV", "Major", "Triad", 5, {0, 5, 9}},  // 4
    {"V", "Major", "Triad", 7, {2, 7, 11}},  // 5
    {"vi", "minor", "Triad", 9, {0, 4, 9}},  // 6
    {"vii○", "dim", "Triad", 11, {2, 5, 11}},  // 7
    {"I7", "Major7", "Seventh", 0, {0, 4, 7, 11}},  // 8
    {"ii7", "minor7", "Seventh", 2, {0, 2, 5, 9}},  // 9
    {"iii7", "minor7", "Seventh", 4, {2, 4, 7, 11}},  // 10
    {"IVM7b5", "Major7b5", "Seventh", 5, {4, 5, 9, 11}},  // 11
    {"IV", "Major7", "Seventh", 5, {0, 4, 5, 9}},  // 12
    {"V7", "7", "Seventh", 7, {2, 5, 7, 11}},  // 13
    {"vi7", "minor7", "Seventh", 9, {0, 4, 7, 9}},  // 14
    {"vii○7", "7b5", "Seventh", 11, {2, 5, 9, 11}},  // 15
    {"V7/ii", "7", "Secondary Dominant", 9, {1, 4, 7, 9}},  // 16
    {"V7/iii", "7", "Secondary Dominant", 9, {1, 4, 7, 9}},  // 17
    {"V7/IV", "7", "Secondary Dominant", 0, {0, 4, 7, 10}},  // 18
    {"V7/V", "7", "Secondary Dominant", 2, {0, 2, 6, 9}},  // 19
    {"V7/vi", "7", "Secondary Dominant", 4, {2, 4, 8, 11}},  // 20
    {"vii○/ii", "○", "Secondary Leading Tone", 1, {1, 4, 7}},  // 21
    {"I9", "Major 9", "Other", 0, {0, 2, 4, 7, 11}},  // 22
    {"I6/9", "6/9", "Other", 0, {0, 2, 4, 7, 9}},  // 23
    {"Iadd2", "add2", "Other", 0, {0, 2, 4, 7}},  // 24
    {"Iadd4", "add4", "Other", 0, {0, 4, 5, 7}},  // 25
    {"Iadd6", "add6", "Other", 0, {0, 4, 7, 9}},  // 26
    {"ii 9", "minor 9", "Other", 2, {0, 2, 4, 5, 9}},  // 27
    {"ii 6/9", "minor 6/9", "Other", 2, {2, 4, 5, 9, 11}},  // 28
    {"ii add2", "add2", "Other", 2, {2, 4, 5, 9}},  // 29
    {"ii add4", "add4", "Other", 2, {2, 5, 7, 9}},  // 30
    {"ii add6", "add6", "Other", 2, {2, 5, 9, 11}},  // 31
    {"ii add9", "add9", "Other", 2, {2, 4, 5, 9}},  // 32
    {"iii add4", "add4", "Other", 4, {4, 7, 9, 11}},  // 33
    {"IV 9", "Major 9", "Other", 5, {0, 4, 5, 7, 9}},  // 34
    {"IV 6/9", "6/9", "Other", 5, {0, 2, 5, 7, 9}},  // 35
    {"IV add2", "add2", "Other", 5, {0, 5, 7, 9}},  // 36
    {"IV add6", "add6", "Other", 5, {0, 2, 5, 9}},  // 37
    {"IV add9", "add9", "Other", 5, {0, 5, 7, 9}},  // 38
    {"IV add9", "add9", "Other", 5, {0, 5, 7, 9}},  // 39
    {"V 9", "9", "Other", 7, {2, 5, 7, 9, 11}},  // 40
    {"V 6/9", "6/9", "Other", 7, {2, 4, 7, 9, 11}},  // 41
    {"V add2", "add2", "Other", 7, {2, 7, 9, 11}},  // 42
    {"V add4", "add4", "Other", 7, {0, 2, 7, 11}},  // 43
    {"V add6", "add6", "Other", 7, {2, 4, 7, 11}},  // 44
    {"V add9", "add9", "Other", 7, {2, 7, 9, 11}},  // 45
    {"vi 9", "minor 9", "Other", 9, {0, 4, 7, 9, 11}},  // 46
    {"vi add2", "add2", "Other", 9, {0, 4, 9, 11}},  // 47
    {"vi add4", "add4", "Other", 9, {0, 2, 4, 9}},  // 48
    {"vi add9", "add9", "Other", 9, {0, 4, 9, 11}},  // 49
    {"I sus2", "sus2", "Suspendend", 0, {0, 2, 7}},  // 50
    {"I sus4", "sus4", "Suspendend", 0, {0, 5, 7}},  // 51
    {"I M7 sus2", "Major 7 sus2", "Suspendend", 0, {0, 2, 7, 11}},  // 52
    {"I M7 sus4", "Major 7 sus4", "Suspendend", 0, {0, 5, 7, 11}},  // 53
    {"II sus2", "sus2", "Suspendend", 2, {2, 4, 9}},  // 54
    {"II sus4", "sus4", "Suspendend", 2, {2, 7, 9}},  // 55
    {"II7 sus2", "7 sus2", "Suspendend", 2, {0, 2, 4, 9}},  // 56
    {"II7 sus4", "7 sus4", "Suspendend", 2, {0, 2, 7, 9}},  // 57
    {"III sus4", "sus4", "Suspendend", 4, {4, 9, 11}},  // 58
    {"III7 sus4", "7 sus4", "Suspendend", 4, {2, 4, 9, 11}},  // 59
    {"IV sus2", "sus2", "Suspendend", 5, {0, 5, 7}},  // 60
    {"IV sus2", "Major7 sus2", "Suspendend", 5, {0, 4, 5, 9}},  // 61
    {"V sus2", "sus2", "Suspendend", 7, {4, 7, 9}},  // 62
    {"V sus4", "sus4", "Suspendend", 7, {0, 4, 7}},  // 63
    {"V7 sus2", "7 sus2", "Suspendend", 7, {4, 5, 7, 9}},  // 64
    {"V7 sus4", "7 sus4", "Suspendend", 7, {0, 2, 5, 7}},  // 65
    {"VI sus2", "sus2", "Suspendend", 9, {4, 9, 11}},  // 66
    {"VI sus4", "sus4", "Suspendend", 9, {2, 4, 9}},  // 67
    {"VI7 sus2", "7 sus2", "Suspendend", 9, {4, 7, 9, 11}},  // 68
    {"VI7 sus4", "7 sus4", "Suspendend", 9, {2, 4, 7, 9}},  // 69
    {"N 6", "N", "Neapolitan", 5, {1, 5, 8}},  // 70
  };
  return rows;
}

const std::vector<ChordRow>& minorRows() {
  // Offsets count from the minor key's own root, so i has root 0 here; the shift to the relative
  // major happens later, when the chord's root number is worked out. Order matters as in the major
  // table: 0, 3, 7, 10 is found as i7, not as III add6.
  static const std::vector<ChordRow> rows = {
    {"i", "minor", "Triad", 0, {0, 3, 7}},  // 1
    {"ii○", "dim", "Triad", 2, {2, 5, 8}},  // 2
    {"III", "Major", "Triad", 3, {3, 7, 10}},  // 3
    {"iv", "minor", "Triad", 5, {0, 5, 8}},  // 4
    {"v", "minor", "Triad", 7, {2, 7, 10}},  // 5
    {"VI", "Major", "Triad", 8, {0, 3, 8}},  // 6
    {"VII", "Major", "Triad", 10, {2, 5, 10}},  // 7
    {"i7", "minor 7", "Seventh", 0, {0, 3, 7, 10}},  // 8
    {"ii○7", "min7b5", "Seventh", 2, {0, 2, 5, 8}},  // 9
    {"III7", "Major7", "Seventh", 3, {2, 3, 7, 10}},  // 10
    {"iv7", "minor7", "Seventh", 5, {0, 3, 5, 8}},  // 11
    {"v7", "minor7", "Seventh", 7, {2, 5, 7, 10}},  // 12
    {"VI7", "Major7", "Seventh", 8, {0, 3, 7, 8}},  // 13
    {"VI7b5", "Major7b5", "Seventh", 8, {0, 2, 7, 8}},  // 14
    {"VII7", "7", "Seventh", 10, {2, 5, 8, 10}},  // 15
    {"i m9", "9", "Others", 0, {0, 2, 3, 7, 10}},  // 16
    {"i add2", "add2", "Others", 0, {0, 2, 3, 7}},  // 17
    {"i add4", "add4", "Others", 0, {0, 3, 5, 7}},  // 18
    {"i add9", "add9", "Others", 0, {0, 2, 3, 7}},  // 19
    {"III M9", "M9", "Others", 3, {2, 3, 5, 7, 10}},  // 20
    {"III 6/9", "6/9", "Others", 3, {0, 3, 5, 7, 10}},  // 21
    {"III add2", "add2", "Others", 3, {3, 5, 7, 10}},  // 22
    {"III add4", "add4", "Others", 3, {3, 7, 8, 10}},  // 23
    {"III add6", "add6", "Others", 3, {0, 3, 7, 10}},  // 24
    {"III add9", "add9", "Others", 3, {3, 5, 7, 10}},  // 25
    {"iv 9", "9", "Others", 5, {0, 3, 5, 7, 8}},  // 26
    {"iv 6/9", "6/9", "Others", 5, {0, 2, 5, 7, 8}},  // 27
    {"iv add2", "add2", "Others", 5, {0, 5, 7, 8}},  // 28
    {"iv add4", "add4", "Others", 5, {0, 5, 8, 10}},  // 29
    {"iv add6", "add6", "Others", 5, {0, 2, 5, 8}},  // 30
    {"iv add9", "add9", "Others", 5, {0, 5, 7, 8}},  // 31
    {"v add4", "add4", "Others", 7, {0, 2, 7, 10}},  // 32
    {"VI M9", "M9", "Others", 8, {0, 3, 7, 8, 10}},  // 33
    {"VI 6/9", "6/9", "Others", 8, {0, 3, 5, 8, 10}},  // 34
    {"VI add2", "add2", "Others", 8, {0, 3, 8, 10}},  // 35
    {"VI add6", "add6", "Others", 8, {0, 3, 5, 8}},  // 36
    {"VI add9", "add9", "Others", 8, {0, 3, 8, 10}},  // 37
    {"VII 9", "9", "Others", 10, {0, 2, 5, 8, 10}},  // 38
    {"VII 6/9", "6/9", "Others", 10, {0, 2, 5, 7, 10}},  // 39
    {"VII add2", "add2", "Others", 10, {0, 2, 5, 10}},  // 40
    {"VII add4", "add4", "Others", 10, {2, 3, 5, 10}},  // 41
    {"VII add6", "add6", "Others", 10, {2, 5, 7, 10}},  // 42
    {"VII add9", "add9", "Others", 10, {0, 2, 5, 10}},  // 43
    {"I sus2", "sus2", "Others", 0, {0, 2, 7}},  // 44
    {"I sus4", "sus4", "Others", 0, {0, 5, 7}},  // 45
    {"I7 sus2", "7 sus2", "Others", 0, {0, 2, 7, 10}},  // 46
    {"I7 sus4", "I sus4", "Others", 0, {0, 5, 7, 10}},  // 47
    {"III sus2", "sus2", "Others", 3, {3, 5, 10}},  // 48
    {"III sus4", "sus4", "Others", 3, {3, 8, 10}},  // 49
    {"III M7 sus2", "7sus2", "Others", 3, {2, 3, 5, 10}},  // 50
    {"III M7 sus4", "7sus4", "Others", 3, {2, 3, 8, 10}},  // 51
    {"IV sus2", "sus2", "Others", 5, {0, 5, 7}},  // 52
    {"IV sus4", "sus4", "Others", 5, {0, 5, 10}},  // 53
    {"IV M7 sus2", "7sus2", "Others", 5, {0, 3, 5, 7}},  // 54
    {"IV M7 sus4", "7sus4", "Others", 5, {0, 3, 5, 10}},  // 55
    {"V sus4", "sus4", "Others", 7, {0, 2, 7}},  // 56
    {"V M7 sus4", "7sus4", "Others", 7, {0, 2, 5, 7}},  // 57
    {"VI sus2", "sus2", "Others", 8, {3, 8, 10}},  // 58
    {"VI M7 sus2", "7sus2", "Others", 8, {3, 7, 8, 10}},  // 59
    {"VI sus2", "sus2", "Others", 10, {0, 5, 10}},  // 60
    {"VI sus4", "sus4", "Others", 10, {3, 5, 10}},  // 61
    {"VI 7 sus2", "7sus2", "Others", 10, {0, 5, 8, 10}},  // 62
    {"VI 7 sus4", "7sus4", "Others", 10, {3, 5, 8, 10}},  // 63
  };
  return rows;
}

// The remainder in C++ takes the sign of the dividend, so one reduction is not enough for negative
// input: -1 % 12 is -1, adding 12 gives 11, and the second reduction leaves 11. For 14 the steps
// are 2, 14, 2.
std::int64_t floorMod12(std::int64_t n) { return ((n % 12) + 12) % 12; }

}  // namespace

std::shared_ptr<QMSScaleModel> QMSScaleModel::QMSScaleModel_root_note(std::uint64_t type, std::int64_t root) {
  // With negative roots turned away here, the plain remainder below already lies in 0 to 11; root
  // 14 is stored as 2.
  if (type == 0 || root < 0) return nullptr;
  // The constructor has to be public for make_shared to reach it; the private Passkey type steers
  // other code to this factory.
  auto model = std::make_shared<QMSScaleModel>(Passkey{}, type, root % 12);
  // This cannot move into the constructor: weak_from_this() yields an empty pointer until a
  // shared_ptr owns the object, and every chord would then lose its link to the key.
  model->qmi_initialize();
  return model;
}

void QMSScaleModel::qmi_initialize() {
  // The three results depend only on the root and type set by the constructor, not on one another.
  // Neither value has a setter, so nothing has to be rebuilt later.
  qms_scale_name_ =
      QMSChordController::qms_note_name(qms_root_note_) + " " + QMSChordController::qms_key_scale_name_for_enum(qms_scale_type_);
  qms_scale_notes_ = qms_key_scale_for_note_key_scale(qms_root_note_, qms_scale_type_);
  qms_scale_chords_ = qms_key_scale_chords_for_note_key_scale(qms_root_note_, qms_scale_type_);
}

std::vector<std::int64_t> QMSScaleModel::qms_key_scale_for_note_key_scale(std::int64_t root, std::uint64_t type) {
  static const std::vector<std::int64_t> kMajor = {0, 2, 4, 5, 7, 9, 11};
  static const std::vector<std::int64_t> kMinor = {0, 2, 3, 5, 7, 8, 10};
  // Must come before the loop, whose choice of steps treats every type other than 1 as minor.
  if (type != 1 && type != 2) return {};
  // Callers can reach this function without the factory's check, so a negative root is folded into
  // range as well.
  const std::int64_t r = floorMod12(root);
  std::vector<std::int64_t> notes;
  // Wrapping keeps scale order rather than numeric order. Root 9 with the minor steps gives 9, 11,
  // 0, 2, 4, 5, 7, which is A B C D E F G.
  for (const std::int64_t step : type == 1 ? kMajor : kMinor) notes.push_back((r + step) % 12);
  return notes;
}

QMSScaleModel::Chords QMSScaleModel::qms_key_scale_chords_for_note_key_scale(std::int64_t root, std::uint64_t type) {
  // Any other type falls through to an empty table, and detection on such a key then returns null
  // for every input.
  if (type == 1) return qms_major_key_scale_chord_for_note(root);
  if (type == 2) return qms_minor_key_scale_chord_for_note(root);
  return {};
}

std::shared_ptr<QMSChordScaleModel> QMSScaleModel::chord_scale_model() {
  // The link back is weak because the key owns its chords; a shared pointer here would form a
  // cycle and neither side would ever be freed.
  return std::make_shared<QMSChordScaleModel>(weak_from_this());
}

namespace {

// `chordRoot` gives the stored root number of a row: the key root plus the
// offset for a major key, a number counted from the relative major for a minor
// key. Neither is reduced modulo 12; only the pitch class is ever shown.
template <class RootOf>
QMSScaleModel::Chords buildChords(QMSScaleModel& key, const std::vector<ChordRow>& rows, std::int64_t root,
                                  RootOf chordRoot) {
  // Transposition uses the root passed in, not the one stored in the key, which only supplies the
  // link for each chord. The reduced value also keeps every sum below non-negative, so a plain
  // remainder is enough.
  const std::int64_t r = floorMod12(root);
  QMSScaleModel::Chords chords;
  chords.reserve(rows.size());
  for (const ChordRow& row : rows) {
    auto chord = key.chord_scale_model();
    chord->setQms_chord_func(row.func);
    chord->setQms_chord_type(row.type);
    chord->setQms_chord_group(row.group);
    chord->setQms_chord_root_note(chordRoot(r, row.root));
    std::vector<std::int64_t> notes;
    // In G major (r = 7) the V row 2, 7, 11 becomes 9, 2, 6.
    for (const std::int64_t n : row.notes) notes.push_back((r + n) % 12);
    // Wrapping can break the ascending order, so the notes go in through the sorting setter: 9, 2,
    // 6 is stored as 2, 6, 9. With the plain setter, detection would miss such chords.
    chord->qms_assign_notes(std::move(notes));
    // The list holds pointers to const chords, so every field has to be set before this step.
    chords.push_back(std::move(chord));
  }
  return chords;
}

}  // namespace

QMSScaleModel::Chords QMSScaleModel::qms_major_key_scale_chord_for_note(std::int64_t root) {
  // The sum may pass 11: V in G major gives 7 + 7 = 14, whose pitch class is 2, a D.
  return buildChords(*this, majorRows(), root, [](std::int64_t r, std::int64_t offset) { return r + offset; });
}

QMSScaleModel::Chords QMSScaleModel::qms_minor_key_scale_chord_for_note(std::int64_t root) {
  // The relative major lies 3 semitones up; a minor offset is 9 semitones above
  // it, modulo 12 (offset 0 gives 9, 2 gives 11, 3 gives 0, ...).
  return buildChords(*this, minorRows(), root, [](std::int64_t r, std::int64_t offset) {
    // For A minor (r = 9) the v row has offset 7: (9 + 3) % 12 = 0 plus (7 + 9) % 12 = 4 gives 4,
    // an E. The added 3 and 9 make a full octave, so the pitch class equals that of r + offset,
    // though the number itself may differ and can reach 22.
    return (r + 3) % 12 + (offset + 9) % 12;
  });
}

std::string QMSScaleModel::qms_string_scale() const {
  std::string text;
  for (const std::int64_t note : qms_scale_notes_) {
    // Testing the text puts blanks between names only, and a key without scale notes gives an
    // empty text.
    if (!text.empty()) text += ' ';
    text += QMSChordController::qms_note_name(note);
  }
  return text;
}

bool QMSScaleModel::qms_in_key(std::int64_t pitchClass) const {
  // The value is compared as given, so the caller has to reduce it first: in C major 0 is found,
  // but 12 is not.
  return std::find(qms_scale_notes_.begin(), qms_scale_notes_.end(), pitchClass) != qms_scale_notes_.end();
}

std::shared_ptr<const QMSChordScaleModel> QMSScaleModel::qms_detect_chord_scale(std::vector<std::int64_t> pitchClasses) const {
  // The list is taken by value, so sorting leaves the caller's order alone.
  std::sort(pitchClasses.begin(), pitchClasses.end());
  // List equality also demands equal length, so subsets and supersets do not match. In C major 7,
  // 0, 4 is sorted to 0, 4, 7 and finds I, while 0, 4 alone finds nothing. Values are not reduced
  // here either, so 12 in place of 0 fails.
  for (const auto& chord : qms_scale_chords_)
    if (chord->qms_chord_notes() == pitchClasses) return chord;
  return nullptr;
}
