/*
 * Derives colour, octave and name from one note number; colour and name both go through the cached
 * pitch class.
 */
#include "theory/QMSKeyInfo.h"

#include "theory/QMSChordController.h"

std::int64_t QMSKeyInfo::qms_normalized_note() const {
  // A negative value means not computed yet. Setting the note does not reset it, so the note must
  // be set before the first query.
  if (normalized_note_ < 0) normalized_note_ = static_cast<std::int64_t>(qms_note_ % 12);
  return normalized_note_;
}

bool QMSKeyInfo::qms_note_black() const {
  switch (qms_normalized_note()) {
    case 1: case 3: case 6: case 8: case 10: return true;
    default: return false;
  }
}

std::string QMSKeyInfo::qms_note_type() const { return QMSChordController::qms_note_name(qms_normalized_note()); }

std::int64_t QMSKeyInfo::qms_note_index() const {
  // Divided as unsigned first, so a note beyond the signed range still gets a sensible octave.
  return static_cast<std::int64_t>(qms_note_ / 12) - 2;
}

const std::string& QMSKeyInfo::qms_note_name() const {
  if (!my_note_name_) my_note_name_ = qms_note_type() + std::to_string(qms_note_index());
  return *my_note_name_;
}

bool QMSKeyInfo::isEqual(const QMSKeyInfo* other) const { return other && isEqualToKeyInfo(*other); }

bool QMSKeyInfo::isEqualToKeyInfo(const QMSKeyInfo& other) const {
  return this == &other || qms_note_ == other.qms_note_;
}
