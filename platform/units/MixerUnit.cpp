/*
 * Takes volumes and the metering switch into atomics that the render loop loads once per period,
 * and hands back the levels that loop stores. A volume set here is a target: the render loop ramps
 * to it from the gain it used last. Elements are checked against the current bus counts before an
 * array is indexed, and the input bus count itself can change only while the unit is not
 * initialized.
 */
#include "platform/units/MixerUnit.h"

namespace units {

MixerUnit::MixerUnit() : AudioUnit({kTypeMixer, fourCC("mcmx"), kManufacturerSystem}, "MultiChannelMixer") {
  // Both arrays start at unity, so the first period has no ramp unless a volume was set before it.
  for (auto& v : inputVolume_) v.store(1.0f);
  for (auto& v : lastInput_) v = 1.0f;
}

std::int32_t MixerUnit::setElementCount(Scope scope, std::uint32_t count) {
  if (scope != Scope::Input) return status::kPropertyNotWritable;
  if (count == 0 || count > kMaxBuses) return status::kInvalidPropertyValue;
  // Repeating the current count still succeeds on an initialized unit.
  if (isInitialized() && count != inputBuses_) return status::kCannotDoInCurrentContext;
  inputBuses_ = count;
  return status::kNoErr;
}

std::int32_t MixerUnit::setStreamFormat(Scope scope, std::uint32_t element, const StreamFormat& format) {
  if (format.channels > kMaxChannels) return status::kFormatNotSupported;
  return AudioUnit::setStreamFormat(scope, element, format);
}

std::int32_t MixerUnit::parameterList(Scope scope, std::vector<ParameterInfo>* parameters) const {
  parameters->clear();
  if (scope == Scope::Input || scope == Scope::Output)
    parameters->push_back({kVolume, "Volume", "", 0.0f, 1.0f, 1.0f, kParameterReadable | kParameterWritable});
  return status::kNoErr;
}

std::int32_t MixerUnit::parameter(std::uint32_t id, Scope scope, std::uint32_t element, float* value) const {
  // Splits a meter id into kind and channel: 3002 gives 3000 and channel 2.
  const std::uint32_t kind = id / 1000 * 1000, channel = id % 1000;
  if (scope == Scope::Input) {
    if (element >= inputBuses_) return status::kInvalidElement;
    if (id == kVolume) return *value = inputVolume_[element].load(), status::kNoErr;
    // Must come before the switch: 1008 would otherwise index channel 8 of an array that ends at
    // 7.
    if (channel >= kMaxChannels) return status::kInvalidParameter;
    switch (kind) {
      case kPreAveragePower: *value = pre_[element][channel].averageDb.load(); return status::kNoErr;
      case kPrePeakHoldLevel: *value = pre_[element][channel].peakDb.load(); return status::kNoErr;
      case kPostAveragePower: *value = post_[element][channel].averageDb.load(); return status::kNoErr;
      case kPostPeakHoldLevel: *value = post_[element][channel].peakDb.load(); return status::kNoErr;
      default: return status::kInvalidParameter;
    }
  }
  if (scope == Scope::Output) {
    if (element >= outputBuses_) return status::kInvalidElement;
    if (id == kVolume) return *value = outputVolume_.load(), status::kNoErr;
    if (channel >= kMaxChannels) return status::kInvalidParameter;
    if (kind == kPostAveragePower) return *value = output_[channel].averageDb.load(), status::kNoErr;
    if (kind == kPostPeakHoldLevel) return *value = output_[channel].peakDb.load(), status::kNoErr;
    // Ids in the 1000s and 2000s end here, since the output has no pre-volume meters.
    return status::kInvalidParameter;
  }
  return status::kInvalidScope;
}

std::int32_t MixerUnit::setParameter(std::uint32_t id, Scope scope, std::uint32_t element, float value) {
  if (id != kVolume) return status::kInvalidParameter;
  // The negated comparison also refuses NaN, which fails every ordered comparison.
  if (!(value >= 0.0f) || value > 10.0f) return status::kInvalidPropertyValue;
  if (scope == Scope::Input) {
    if (element >= inputBuses_) return status::kInvalidElement;
    inputVolume_[element].store(value);
  } else if (scope == Scope::Output) {
    if (element >= outputBuses_) return status::kInvalidElement;
    outputVolume_.store(value);
  } else {
    return status::kInvalidScope;
  }
  notifyParameterChanged(id, scope, element, value);
  return status::kNoErr;
}

std::int32_t MixerUnit::setMeteringMode(bool on) {
  // While this is off the render loop leaves the meters untouched, so the last levels stay
  // readable.
  metering_.store(on, std::memory_order_relaxed);
  return status::kNoErr;
}

}  // namespace units
