/*
 * Spells a chord as text, taking the names of its root and pitch classes from the chord
 * controller.
 */
#include "theory/QMSChordScaleModel.h"

#include <algorithm>

#include "theory/QMSChordController.h"

void QMSChordScaleModel::qms_assign_notes(std::vector<std::int64_t> notes) {
  std::sort(notes.begin(), notes.end());
  qms_chord_notes_ = std::move(notes);
}

std::string QMSChordScaleModel::qms_chord_full_name() const {
  const std::string root = QMSChordController::qms_note_name(qms_chord_root_note_);
  if (qms_chord_type_.empty()) return root + " " + qms_chord_func_;
  return root + " " + qms_chord_type_ + "   " + qms_chord_func_ + "  ";
}

std::string QMSChordScaleModel::qms_chord_full_name_plus_notes() const {
  std::string text = qms_chord_full_name() + " ";
  for (const std::int64_t note : qms_chord_notes_) text += QMSChordController::qms_note_name(note) + " ";
  // The loop leaves one blank after the last name. A chord without notes is covered too, since the
  // blank added to the full name goes instead.
  text.pop_back();
  return text;
}
