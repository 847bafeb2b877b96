#pragma once
// One chord of a key: its function in the key ("V7/ii"), type ("minor7"),
// table group ("Seventh"), root and pitch classes. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QMSScaleModel;

class QMSChordScaleModel {
 public:
  QMSChordScaleModel() = default;
  explicit QMSChordScaleModel(std::weak_ptr<QMSScaleModel> scale) : qms_scale_model_(std::move(scale)) {}

  // The key model that made the chord; null once that model is gone.
  std::shared_ptr<QMSScaleModel> qms_scale_model() const { return qms_scale_model_.lock(); }
  void setQms_scale_model(std::weak_ptr<QMSScaleModel> scale) { qms_scale_model_ = std::move(scale); }

  // The root as a note number; only its pitch class is meaningful (it may exceed 11).
  std::int64_t qms_chord_root_note() const { return qms_chord_root_note_; }
  void setQms_chord_root_note(std::int64_t root) { qms_chord_root_note_ = root; }

  const std::string& qms_chord_type() const { return qms_chord_type_; }
  void setQms_chord_type(std::string type) { qms_chord_type_ = std::move(type); }
  const std::string& qms_chord_func() const { return qms_chord_func_; }
  void setQms_chord_func(std::string func) { qms_chord_func_ = std::move(func); }
  const std::string& qms_chord_group() const { return qms_chord_group_; }
  void setQms_chord_group(std::string group) { qms_chord_group_ = std::move(group); }

  // The pitch classes in ascending order.
  const std::vector<std::int64_t>& qms_chord_notes() const { return qms_chord_notes_; }
  void setQms_chord_notes(std::vector<std::int64_t> notes) { qms_chord_notes_ = std::move(notes); }
  // Stores the pitch classes sorted ascending.
  void qms_assign_notes(std::vector<std::int64_t> notes);

  // "G Major   V  ": root name, type, three blanks, function, two blanks; without
  // a type, "G V".
  std::string qms_chord_full_name() const;
  // The full name, one blank, then the note names in pitch-class order separated
  // by blanks: "G Major   V   D G B".
  std::string qms_chord_full_name_plus_notes() const;

 private:
  std::weak_ptr<QMSScaleModel> qms_scale_model_;
  std::int64_t qms_chord_root_note_ = 0;
  std::string qms_chord_type_;
  std::string qms_chord_func_;
  std::string qms_chord_group_;
  std::vector<std::int64_t> qms_chord_notes_;
};
