#pragma once
// A key: a key type (1 Major, 2 natural Minor) and a root pitch class, with its
// seven scale notes and the fixed table of its chords (70 for a major key, 63
// for a minor key). Made afresh whenever a caller needs it and dropped after
// use; its chords hold it weakly. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "theory/QMSChordScaleModel.h"

class QMSScaleModel : public std::enable_shared_from_this<QMSScaleModel> {
  struct Passkey {};

 public:
  using Chords = std::vector<std::shared_ptr<const QMSChordScaleModel>>;

  // The key of a type and root (taken modulo 12); null for type 0 or a negative
  // root. A type above 2 gives a key with no scale notes and no chords.
  static std::shared_ptr<QMSScaleModel> QMSScaleModel_root_note(std::uint64_t type, std::int64_t root);
  QMSScaleModel(Passkey, std::uint64_t type, std::int64_t root) : qms_scale_type_(type), qms_root_note_(root) {}

  std::uint64_t qms_scale_type() const { return qms_scale_type_; }
  std::int64_t qms_root_note() const { return qms_root_note_; }
  // "C Major", "A Minor".
  const std::string& qms_scale_name() const { return qms_scale_name_; }
  // The scale's pitch classes in scale order from the root (not sorted).
  const std::vector<std::int64_t>& qms_scale_notes() const { return qms_scale_notes_; }
  // The chords of the key in table order.
  const Chords& qms_scale_chords() const { return qms_scale_chords_; }

  // The seven scale notes of a root and type; empty for a type other than 1 and 2.
  static std::vector<std::int64_t> qms_key_scale_for_note_key_scale(std::int64_t root, std::uint64_t type);
  // The chord table of a root and type; empty for a type other than 1 and 2.
  Chords qms_key_scale_chords_for_note_key_scale(std::int64_t root, std::uint64_t type);
  Chords qms_major_key_scale_chord_for_note(std::int64_t root);
  Chords qms_minor_key_scale_chord_for_note(std::int64_t root);
  // A new chord whose key model is this one.
  std::shared_ptr<QMSChordScaleModel> chord_scale_model();

  // The scale's note names joined by blanks: "C D E F G A B".
  std::string qms_string_scale() const;
  bool qms_in_root(std::int64_t pitchClass) const { return pitchClass == qms_root_note_; }
  bool qms_in_key(std::int64_t pitchClass) const;
  // The first chord in table order whose pitch classes are exactly these (in any
  // order); null when none matches. Repeated pitch classes never match.
  std::shared_ptr<const QMSChordScaleModel> qms_detect_chord_scale(std::vector<std::int64_t> pitchClasses) const;

 private:
  void qmi_initialize();

  std::uint64_t qms_scale_type_;
  std::int64_t qms_root_note_;
  std::string qms_scale_name_;
  std::vector<std::int64_t> qms_scale_notes_;
  Chords qms_scale_chords_;
};
