/*
 * Loads the chord dictionary and names the chord of a set of sounding notes. Each record is kept
 * as a model, as a sorted set of pitch classes and under its code text. A query first looks up the
 * code text, then scans the sets for one that holds the played notes, and finally makes a chord
 * from the note names. For exact matches the lowest note may choose another reading of the same
 * set.
 */
#include "theory/QMSChordRecognizer.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "platform/base/Plist.h"
#include "platform/base/Resources.h"
#include "theory/QMSChordController.h"
#include "wrenlow/WRLLog.h"
#include "wrenlow/WRLUtility.h"

namespace {

// The integer value of a text: leading blanks, an optional sign, then digits up
// to the first non-digit; 0 when there are none. Saturates instead of overflowing.
std::int64_t integerValue(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    const int digit = text[i] - '0';
    // Tested before multiplying, so the product cannot overflow. With value 922337203685477580 a
    // digit 7 still fits the maximum, while 8 returns the limit for the sign.
    if (value > (kMax - digit) / 10) return negative ? std::numeric_limits<std::int64_t>::min() : kMax;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

// The sorted, repeat-free pitch classes of a code number ("0,4,7").
std::vector<std::int64_t> codeSet(const std::string& codeNumber) {
  std::vector<std::int64_t> set;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = codeNumber.find(',', start);
    // For the last piece `comma` is npos, and substr cuts the oversized length at the end of the
    // text. "7,0,4,4" ends up as 0, 4, 7.
    set.push_back(integerValue(codeNumber.substr(start, comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::sort(set.begin(), set.end());
  set.erase(std::unique(set.begin(), set.end()), set.end());
  return set;
}

std::string textField(const base::Dict& record, const char* key) {
  const auto it = record.find(key);
  // A field of another type counts as missing, so one bad field does not reject the record.
  if (it == record.end() || !it->second.isString()) return {};
  return *it->second.string();
}

// The readings of a record other than its own, from its optional
// "qms_chord_readings" list of {"qms_chord_root", "qms_chord_name"}; entries with a
// root outside 0..11 or no name are skipped.
std::shared_ptr<const QMSChordModel::Readings> otherReadings(const base::Dict& record, const std::string& codeNumber,
                                                             const std::string& codeName) {
  const auto it = record.find("qms_chord_readings");
  if (it == record.end() || !it->second.isArray()) return nullptr;
  auto readings = std::make_shared<QMSChordModel::Readings>();
  for (const base::Value& item : *it->second.array()) {
    const base::Value* root = item.find("qms_chord_root");
    const base::Value* name = item.find("qms_chord_name");
    if (!root || !root->isInteger() || !name || !name->isString() || name->string()->empty()) continue;
    const std::int64_t pc = root->toInt();
    // The first entry for a root wins; later ones for the same root are skipped.
    if (pc < 0 || pc > 11 || (*readings)[pc]) continue;
    (*readings)[pc] = std::make_shared<const QMSChordModel>(*name->string(), codeNumber, codeName);
  }
  const bool any = std::any_of(readings->begin(), readings->end(), [](const auto& r) { return r != nullptr; });
  return any ? readings : nullptr;
}

// `piece` must return a std::string. The comma after the last piece is taken off again, and an
// empty list gives an empty text.
template <class F>
std::string joined(const std::vector<std::int64_t>& codes, F piece) {
  std::string text;
  for (const std::int64_t code : codes) text += piece(code) + ",";
  if (!text.empty()) text.pop_back();
  return text;
}

}  // namespace

std::shared_ptr<QMSChordRecognizer> QMSChordRecognizer::QMSChordController_Load() {
  const auto path = base::resourcePath("chords", "plist");
  if (!path) {
    WRLLog::shared().Log_varlog(2, "Cannot find the chord dictionary chords.plist");
    return nullptr;
  }
  return fromPlistPath(*path);
}

std::shared_ptr<QMSChordRecognizer> QMSChordRecognizer::fromPlistPath(const std::string& path) {
  std::string error;
  const auto value = base::readPlistFile(path, &error);
  if (!value) {
    WRLLog::shared().Log_varlog(2, "Cannot read the chord dictionary %s: %s", path.c_str(), error.c_str());
    return nullptr;
  }
  const base::Value* list = value->find("qms_chords_list");
  if (!list || !list->isArray()) {
    WRLLog::shared().Log_varlog(2, "Cannot read the chord dictionary %s: no chord list", path.c_str());
    return nullptr;
  }
  auto recognizer = std::make_shared<QMSChordRecognizer>();
  for (const base::Value& item : *list->array()) {
    const base::Dict* record = item.dict();
    // Entries that are not dictionaries are skipped, and the rest of the list still loads.
    if (!record) continue;
    const std::string codeNumber = textField(*record, "qms_chord_code_number");
    const std::string codeName = textField(*record, "qms_chord_code_name");
    auto chord = std::make_shared<QMSChordModel>(textField(*record, "qms_chord_name"), codeNumber, codeName);
    // Readings are attached before the chord is added, because the recogniser holds it as const
    // from then on.
    chord->setReadings(otherReadings(*record, codeNumber, codeName));
    recognizer->addChord(std::move(chord));
  }
  return recognizer;
}

void QMSChordRecognizer::addChord(std::shared_ptr<const QMSChordModel> chord) {
  // chordSets_ and qms_chords_list_ are parallel: the scan uses one index for both, so they must
  // grow together. For a repeated code text the map keeps the last record.
  chordSets_.push_back(codeSet(chord->qms_chord_code_number()));
  my_key_chord_[chord->qms_chord_code_number()] = chord;
  // The move comes last, since the lines above still read `chord`.
  qms_chords_list_.push_back(std::move(chord));
}

const std::shared_ptr<const QMSChordModel>& QMSChordRecognizer::inTheBass(
    const std::shared_ptr<const QMSChordModel>& chord, std::int64_t bass) {
  // The result refers either to the caller's pointer or into the chord's own readings, so the
  // caller must keep the chord alive while using it. For Cm7 with D# (3) in the bass, this picks
  // D#6.
  const auto* reading = chord->readingRootedOn(bass);
  return reading ? *reading : chord;
}

std::shared_ptr<const QMSChordModel> QMSChordRecognizer::qms_recognizer_chord(
    const std::vector<std::int64_t>& notes) const {
  // Also protects the bass search below, which dereferences the smallest element and needs at
  // least one.
  if (notes.empty()) return nullptr;
  std::vector<std::int64_t> pitchClasses;
  pitchClasses.reserve(notes.size());
  for (const std::int64_t note : notes) pitchClasses.push_back(note % 12);
  // The bass is the lowest sounding note, whatever order the notes came in.
  const std::int64_t bass = *std::min_element(notes.begin(), notes.end()) % 12;
  // Ascending: the dictionary's code numbers are written in this order.
  pitchClasses = kj_sort(std::move(pitchClasses), [](std::int64_t pc) { return pc; });

  // Repeats stay in this text: 60, 64, 67 give "0,4,7" and match directly, but adding 72 gives
  // "0,0,4,7", which is left to the scan below.
  const std::string codes = x_qms_recognizer_codes_to_codes_list(pitchClasses);
  if (const auto it = my_key_chord_.find(codes); it != my_key_chord_.end()) return inTheBass(it->second, bass);

  std::vector<std::int64_t> played = pitchClasses;
  // unique only drops neighbours, which is enough because the classes are already sorted.
  played.erase(std::unique(played.begin(), played.end()), played.end());
  for (std::size_t i = 0; i < chordSets_.size(); ++i) {
    const auto& set = chordSets_[i];
    // std::includes needs both ranges sorted, which codeSet and the sort above ensure. The first
    // record in dictionary order that holds all played classes wins: 60 and 67 give {0, 7}, which
    // fits inside {0, 4, 7}.
    if (!std::includes(set.begin(), set.end(), played.begin(), played.end())) continue;
    // Doubled notes of a set the dictionary knows are still that chord; a
    // larger chord that merely holds the notes keeps its own name.
    return set == played ? inTheBass(qms_chords_list_[i], bass) : qms_chords_list_[i];
  }

  // Uses the list with its repeats, so 60, 62, 66 and 72 are named "C,C,D,F#" with codes
  // "0,0,2,6".
  const std::string names = x_qms_recognizer_codes_to_notes_list(pitchClasses);
  return std::make_shared<const QMSChordModel>(names, codes, names);
}

std::string QMSChordRecognizer::x_qms_recognizer_codes_to_notes_list(const std::vector<std::int64_t>& codes) {
  return joined(codes, [](std::int64_t code) { return QMSChordController::qms_note_name(code); });
}

std::string QMSChordRecognizer::x_qms_recognizer_codes_to_codes_list(const std::vector<std::int64_t>& codes) {
  return joined(codes, [](std::int64_t code) { return std::to_string(code % 12); });
}
