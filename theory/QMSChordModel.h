#pragma once
// One chord of the chord dictionary, or the stand-in the recogniser makes for a
// set of notes the dictionary does not know.

#include <array>
#include <cstdint>
#include <memory>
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

  // The other readings of a dictionary record's set by their root pitch class
  // (Cm7 is also D#6): records with the same code texts and another name.
  using Readings = std::array<std::shared_ptr<const QMSChordModel>, 12>;
  void setReadings(std::shared_ptr<const Readings> readings) { readings_ = std::move(readings); }
  // The reading rooted on `pitchClass` (0 to 11), or null when the set has none.
  const std::shared_ptr<const QMSChordModel>* readingRootedOn(std::int64_t pitchClass) const {
    if (!readings_ || pitchClass < 0 || pitchClass > 11 || !(*readings_)[pitchClass]) return nullptr;
    return &(*readings_)[pitchClass];
  }

  void setQms_chord_name(std::string name) { qms_chord_name_ = std::move(name); }
  void setQms_chord_code_number(std::string codes) { qms_chord_code_number_ = std::move(codes); }
  void setQms_chord_code_name(std::string names) { qms_chord_code_name_ = std::move(names); }

 private:
  std::string qms_chord_name_;
  std::string qms_chord_code_number_;
  std::string qms_chord_code_name_;
  std::shared_ptr<const Readings> readings_;
};
