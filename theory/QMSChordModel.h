#pragma once
// One chord of the chord dictionary, or the stand-in the recogniser makes for a
// set of notes the dictionary does not know.

#include <string>

class QMSChordModel {
 public:
  QMSChordModel() = default;
  QMSChordModel(std::string name, std::string codeNumber, std::string codeName);

  // The display name ("Cmaj7"; for an unknown set its note names, "C,D,F#").
  const std::string& qms_chord_name() const { return qms_chord_name_; }
  // The pitch classes in decimal, joined by "," in ascending order ("0,4,7").
  const std::string& qms_chord_code_number() const { return qms_chord_code_number_; }
  // The note names in the same order ("C,E,G").
  const std::string& qms_chord_code_name() const { return qms_chord_code_name_; }

  void setQms_chord_name(std::string name) { qms_chord_name_ = std::move(name); }
  void setQms_chord_code_number(std::string codes) { qms_chord_code_number_ = std::move(codes); }
  void setQms_chord_code_name(std::string names) { qms_chord_code_name_ = std::move(names); }

 private:
  std::string qms_chord_name_;
  std::string qms_chord_code_number_;
  std::string qms_chord_code_name_;
};
