#pragma once
// One parameter of a unit: its id and the unit layer's description of it,
// copied whole.
// Threads: the one rule for records, in QMSObject.h.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/records/QMSObject.h"

// A unit parameter as the unit layer describes it.
struct AudioUnitParameterInfo {
  char name[52] = {};
  std::string unitName;
  std::uint32_t clumpID = 0;
  std::string cfNameString;
  std::uint32_t unit = 0;
  float minValue = 0;
  float maxValue = 0;
  float defaultValue = 0;
  std::uint32_t flags = 0;
};

class QMSAudioUnitParameterInfo : public QMSObject {
 public:
  static std::shared_ptr<QMSAudioUnitParameterInfo> QMSAudioUnitParameterInfo_(const AudioUnitParameterInfo& info,
                                                                                std::uint32_t parameterId);

  std::uint32_t qms_parameter_id() const { return my_id; }
  const AudioUnitParameterInfo& qms_info() const { return my_info; }
  // "name min:0 max:1 def:0.5".
  std::string qms_description() const;

 private:
  std::uint32_t my_id = 0;
  AudioUnitParameterInfo my_info;
};
