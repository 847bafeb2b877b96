#pragma once
// One key of the on-screen keyboard: a MIDI note number with its name, pitch
// class and colour. The note is set once, right after creation; the name and
// pitch class are computed on first use and kept from then on. Main thread only.

#include <cstdint>
#include <optional>
#include <string>

class QMSKeyInfo {
 public:
  QMSKeyInfo() = default;
  explicit QMSKeyInfo(std::uint64_t note) : qms_note_(note) {}

  std::uint64_t qms_note() const { return qms_note_; }
  void setQms_note(std::uint64_t note) { qms_note_ = note; }

  // The pitch class, 0 to 11.
  std::int64_t qms_normalized_note() const;
  // True for C#, D#, F#, G# and A#.
  bool qms_note_black() const;
  // The pitch-class name ("C#").
  std::string qms_note_type() const;
  // The octave (note 60 is 3).
  std::int64_t qms_note_index() const;
  // The name with octave ("C#3" for 61).
  const std::string& qms_note_name() const;

  // True for the same key object or another key with the same note; false for null.
  bool isEqual(const QMSKeyInfo* other) const;
  bool isEqualToKeyInfo(const QMSKeyInfo& other) const;

 private:
  std::uint64_t qms_note_ = 0;
  mutable std::int64_t normalized_note_ = -1;
  mutable std::optional<std::string> my_note_name_;
};
