#pragma once
// Names the chord of the sounding notes from the chord dictionary: the record
// stored under the played pitch classes, else the first record (in dictionary
// order) that holds all of them, else a new record named by the notes.
// A set that reads as several chords (C6 and Am7) is named by the reading rooted
// on the bass, the lowest note, when the record lists one.
// Main thread only; the dictionary never changes after loading.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "theory/QMSChordModel.h"

class QMSChordRecognizer {
 public:
  QMSChordRecognizer() = default;

  // The dictionary shipped as the resource "chords.plist", or null (with a log
  // line) when it is missing or damaged.
  static std::shared_ptr<QMSChordRecognizer> QMSChordController_Load();
  // The dictionary in the property-list file at `path`, or null (with a log line).
  static std::shared_ptr<QMSChordRecognizer> fromPlistPath(const std::string& path);

  // The records in file order; records sharing a code number are all kept.
  const std::vector<std::shared_ptr<const QMSChordModel>>& qms_chords_list() const { return qms_chords_list_; }

  // The chord of the MIDI note numbers (0 to 127, any order, repeats allowed):
  // always a record, except for an empty list, which gives null. When the
  // record found holds exactly the played pitch classes and has a reading
  // rooted on the lowest note's pitch class, that reading is given instead: a
  // record with the same code texts and the reading's name.
  std::shared_ptr<const QMSChordModel> qms_recognizer_chord(const std::vector<std::int64_t>& notes) const;

  // The note names ("C,E,G") and the pitch classes modulo 12 ("0,4,7") of the
  // list, in its order; an empty list gives an empty text.
  static std::string x_qms_recognizer_codes_to_notes_list(const std::vector<std::int64_t>& codes);
  static std::string x_qms_recognizer_codes_to_codes_list(const std::vector<std::int64_t>& codes);

 private:
  void addChord(std::shared_ptr<const QMSChordModel> chord);
  static const std::shared_ptr<const QMSChordModel>& inTheBass(const std::shared_ptr<const QMSChordModel>& chord,
                                                               std::int64_t bass);

  std::vector<std::shared_ptr<const QMSChordModel>> qms_chords_list_;
  // The pitch-class set of each record of the list, sorted, for the containment walk.
  std::vector<std::vector<std::int64_t>> chordSets_;
  // Code number to record; a later record replaces an earlier one with the same text.
  std::unordered_map<std::string, std::shared_ptr<const QMSChordModel>> my_key_chord_;
};
