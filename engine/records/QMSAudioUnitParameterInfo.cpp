/*
 * Builds parameter records by copying the unit layer's description and prints one as a line with
 * its range and default.
 */
#include "engine/records/QMSAudioUnitParameterInfo.h"

#include <charconv>

namespace {

// Shortest text that reads back as the same float ("0.5", "20000", "-3").
std::string numberText(float value) {
  char buffer[32];
  // to_chars ignores the locale, so the decimal separator is always a point; it writes no
  // terminating null, hence the string ends at `end`.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

}  // namespace

std::shared_ptr<QMSAudioUnitParameterInfo> QMSAudioUnitParameterInfo::QMSAudioUnitParameterInfo_(
    const AudioUnitParameterInfo& info, std::uint32_t parameterId) {
  auto record = std::make_shared<QMSAudioUnitParameterInfo>();
  record->my_info = info;
  record->my_id = parameterId;
  return record;
}

std::string QMSAudioUnitParameterInfo::qms_description() const {
  return my_info.cfNameString + " min:" + numberText(my_info.minValue) + " max:" + numberText(my_info.maxValue) +
         " def:" + numberText(my_info.defaultValue);
}
