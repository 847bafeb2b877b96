#pragma once
// The one entry point of the music theory: note names, the key types and roots
// the key menus offer, chord recognition and key models.
//
// Key types: 0 None, 1 Major, 2 Minor. Key roots: -1 for none, 0 to 11 for C to B.
// The naming operations are static, accept any integer and keep no state, so
// they may be called from any thread but the audio render thread (they
// allocate). One instance lives for the whole run; its lists are set by
// InitializeChords before anyone else can reach it and are only read
// afterwards; its instance operations are for the main thread. The chord
// dictionary is read on a worker, started by InitializeChords, so that a
// launch does not wait for it; its first use waits until it is read.

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "theory/QMSChordModel.h"
#include "theory/QMSChordRecognizer.h"
#include "theory/QMSScaleModel.h"

class QMSChordController {
 public:
  // The pitch-class name of n (sharps only), from the remainder of truncating
  // division by 12: -1 gives "None", 0 to 11 "C" to "B", -11 to -2 "C".
  static std::string qms_note_name(std::int64_t n);
  // The pitch class of a note name, case-insensitive ("c#" gives 1); any other
  // text (flats, "None", empty) gives 0.
  static std::int64_t qms_note_code(const std::string& name);
  // n / 12 - 2 with truncating division: note 60 is octave 3.
  static std::int64_t qms_note_octave(std::int64_t n);
  // The name directly followed by the octave: C-2 for 0, C3 for 60, G8 for 127.
  static std::string qms_note_name_with_octave(std::int64_t n);
  // "None", "Major", "Minor" for 0, 1, 2; empty for any other type.
  static std::string qms_key_scale_name_for_enum(std::uint64_t type);

  // Sets the offered key types and roots and starts loading the chord dictionary.
  void InitializeChords();

  // The key types of the mode menu: 0, 1, 2.
  const std::vector<std::uint64_t>& qms_key_scale() const { return my_keys_scale_; }
  // The roots of the key menu: -1, 0, ..., 11.
  const std::vector<std::int64_t>& qms_note_values() const { return my_notes_scale_; }
  // Null when the chord dictionary could not be read (or was never asked for).
  const std::shared_ptr<QMSChordRecognizer>& my_chord_recognizer() const;

  // The chord of the sounding MIDI note numbers; null without a recogniser or notes.
  std::shared_ptr<const QMSChordModel> qms_chord_for_note_sequence(const std::vector<std::int64_t>& notes) const;
  // The key model of a key type and root; null for type 0 or a negative root.
  std::shared_ptr<QMSScaleModel> qms_scale_note(std::uint64_t type, std::int64_t root) const;

 private:
  std::vector<std::uint64_t> my_keys_scale_;
  std::vector<std::int64_t> my_notes_scale_;
  // The dictionary being read, until its first use takes it.
  mutable std::future<std::shared_ptr<QMSChordRecognizer>> my_loading_;
  mutable std::shared_ptr<QMSChordRecognizer> my_chord_recognizer_;
};
