/*
 * Turns a running unit's state into a preset value and back, and translates between the unit's
 * short stream format and the full stream description. A preset carries the identity of the unit
 * it was read from, which is compared again before the state is applied. Failures come back as the
 * unit's own status codes, except that reading a preset gives an empty optional.
 */
#include "engine/QMSUnitInstance.h"

std::optional<base::Value> QMSUnitInstance::qms_presets() {
  std::vector<std::uint8_t> state;
  if (unit_->classInfo(&state) != units::status::kNoErr) return std::nullopt;
  // Each value is made in its place: GCC 12 takes the moved-from temporary
  // values of a braced list for uninitialized.
  base::Dict preset;
  preset.try_emplace("identity", unit_->identity());
  preset.try_emplace("data", std::move(state));
  return std::optional<base::Value>(std::in_place, std::move(preset));
}

std::int32_t QMSUnitInstance::qms_set_preset(const base::Value& preset) {
  const base::Dict* dict = preset.dict();
  if (!dict) return units::status::kInvalidPropertyValue;
  auto identity = dict->find("identity");
  auto data = dict->find("data");
  // The order matters: both entries must be found before either is read. The data must be held as
  // bytes and the identity text must match exactly, or the unit is left untouched.
  if (identity == dict->end() || data == dict->end() || !data->second.data() ||
      identity->second.toString() != unit_->identity())
    return units::status::kInvalidPropertyValue;
  return unit_->setClassInfo(*data->second.data());
}

namespace {
units::Scope scopeOf(bool input) { return input ? units::Scope::Input : units::Scope::Output; }
}  // namespace

std::int32_t QMSUnitInstance::qms_stream_format(bool input, QMSAudioStreamBasicDescription* format) {
  units::StreamFormat f;
  // Any nonzero status returns before `format` is written, so the caller's description stays as it
  // was.
  if (const std::int32_t status = unit_->streamFormat(scopeOf(input), 0, &f)) return status;
  *format = {};
  format->mSampleRate = f.sampleRate;
  format->mFormatID = kQMSAudioFormatLinearPCM;
  format->mFormatFlags = kQMSAudioFormatFlagsFloatPackedNonInterleaved;
  // Each channel has its own buffer, so a frame in it is one float: 4 bytes for stereo as for
  // mono, not 8.
  format->mBytesPerPacket = format->mBytesPerFrame = sizeof(float);
  format->mFramesPerPacket = 1;
  format->mChannelsPerFrame = f.channels;
  format->mBitsPerChannel = 32;
  return units::status::kNoErr;
}

std::int32_t QMSUnitInstance::qms_set_stream_format(bool input, const QMSAudioStreamBasicDescription& format) {
  // Only the rate and the channel count reach the unit.
  return unit_->setStreamFormat(scopeOf(input), 0, {format.mSampleRate, format.mChannelsPerFrame});
}

std::int32_t QMSUnitInstance::qms_maximum_frames_per_slice(std::uint32_t* frames) {
  *frames = unit_->maximumFramesPerSlice();
  return units::status::kNoErr;
}

std::int32_t QMSUnitInstance::qms_set_maximum_frames_per_slice(std::uint32_t frames) {
  return unit_->setMaximumFramesPerSlice(frames);
}
