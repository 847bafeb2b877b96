/*
 * Describes the project's fields to the record schema and repairs a project after loading. The
 * work is split in two: the property setters refuse values of the wrong type, and wl_didLoad then
 * corrects ranges and fills in missing records. Code that runs after loading can therefore use the
 * instrument, the four effect slots and the device choices without null checks. A new field needs
 * an entry in the schema and, if its range matters, a rule in wl_didLoad.
 */
#include "engine/core/QMSProjectInfo.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// An integer property that may be unset; whole reals are read as integers.
WRLProperty optionalInteger(std::string name, std::optional<std::int64_t> QMSProjectInfo::*member) {
  return {std::move(name),
          [member](const WRLObject& o) -> base::Value {
            // The cast relies on these properties being used only in the schema of QMSProjectInfo.
            const auto& v = static_cast<const QMSProjectInfo&>(o).*member;
            // An unset number is handed out as an empty value, which keeps it apart from a stored
            // 0.
            return v ? base::Value(static_cast<long long>(*v)) : base::Value();
          },
          [member](WRLObject& o, const base::Value& v) {
            if (v.isInteger()) {
              static_cast<QMSProjectInfo&>(o).*member = v.toInt();
              return true;
            }
            if (!v.isReal()) return false;
            const double d = v.toReal();
            // 3.0 is read as 3, while 2.5, NaN and infinity are refused and leave the member
            // untouched. Up to 1e15 a double holds whole numbers exactly, and the cast to 64 bits
            // cannot overflow.
            if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 1e15) return false;
            static_cast<QMSProjectInfo&>(o).*member = static_cast<std::int64_t>(d);
            return true;
          }};
}

WRLProperty optionalReal(std::string name, std::optional<double> QMSProjectInfo::*member) {
  return {std::move(name),
          [member](const WRLObject& o) -> base::Value {
            const auto& v = static_cast<const QMSProjectInfo&>(o).*member;
            return v ? base::Value(*v) : base::Value();
          },
          [member](WRLObject& o, const base::Value& v) {
            // Integers are accepted too. NaN and infinity can pass here; wl_didLoad replaces them.
            if (!v.isNumber()) return false;
            static_cast<QMSProjectInfo&>(o).*member = v.toReal();
            return true;
          }};
}

// A stored number inside [lo, hi], else `fallback`.
void keepWithin(std::optional<std::int64_t>& v, std::int64_t lo, std::int64_t hi, std::optional<std::int64_t> fallback) {
  // An unset number stays unset; only a value outside the range is replaced.
  if (v && (*v < lo || *v > hi)) v = fallback;
}

// A level in 0 to 1: out of range is clamped, missing or not a number is `fallback`.
void clampLevel(std::optional<double>& v, double fallback) {
  // Tested before clamping because std::clamp would let NaN through. Infinity also takes the
  // fallback, not the nearer limit.
  if (!v || !std::isfinite(*v)) v = fallback;
  else v = std::clamp(*v, 0.0, 1.0);
}

}  // namespace

const WRLSchema& QMSProjectInfo::wl_schema() const {
  using M = QMSProjectInfo;
  // Built once, on the first call, from a copy of the parent's schema, so the parent's own
  // properties stay as they are.
  static const WRLSchema schema = WRLSchema(QMSObject::wl_schema()).wl_addProperties({
      optionalInteger("qms_interface_device", &M::my_interface_device),
      optionalInteger("qms_mode_scale", &M::my_mode_scale),
      optionalInteger("qms_mode_scale_note", &M::my_mode_scale_note),
      wrl::record("qms_instrument", &M::my_instrument),
      wrl::records("qms_effects", &M::my_effects),
      wrl::record("qms_audio_output_hal", &M::my_audio_output_hal),
      wrl::record("qms_audio_input_hal", &M::my_audio_input_hal),
      wrl::record("qms_midi_device_input_info", &M::my_midi_device_input_info),
      optionalReal("qms_volume_in", &M::my_volume_in),
      optionalReal("qms_volume_out", &M::my_volume_out),
      optionalReal("qms_mute_volume_in", &M::my_mute_volume_in),
      optionalReal("qms_mute_volume_out", &M::my_mute_volume_out),
      optionalReal("qms_tempo_bpm", &M::my_tempo_bpm),
      optionalInteger("qms_session", &M::my_session),
  });
  return schema;
}

// Later steps rely on earlier ones: the instrument must exist before its MIDI device is read, and
// the input selection is settled before its channel is checked.
void QMSProjectInfo::wl_didLoad() {
  keepWithin(my_interface_device, 0, 3, 0);
  // A stored 5 becomes unset here, while an out-of-range key note becomes -1.
  keepWithin(my_mode_scale, 0, 2, std::nullopt);
  keepWithin(my_mode_scale_note, -1, 11, -1);
  // Needed as well because keepWithin passes over unset numbers.
  if (!my_mode_scale_note) my_mode_scale_note = -1;

  // Only a missing record gets the default instrument; one that was loaded is kept even if it
  // names no audio node.
  if (!my_instrument) {
    // Found again by its identity when the project is rebound.
    my_instrument = std::make_shared<QMSAudioNodeInfo>();
    auto node = std::make_shared<QMSAudioNode>();
    node->setQms_guid_comp_desc(kDefaultInstrumentGuid);
    my_instrument->setQms_audio_node(std::move(node));
  }
  // The interface offers exactly four effect positions.
  if (my_effects.size() > kEffectSlots) my_effects.resize(kEffectSlots);
  while (my_effects.size() < kEffectSlots) my_effects.push_back(std::make_shared<QMSAudioNodeInfo>());

  // Repairs two levels, a missing choice and a choice without a device, and keeps a device that
  // was loaded. The factory is passed as a function so that a device is made only when needed.
  auto ensureChoice = [](std::shared_ptr<QMSAudioDeviceInfo>& choice, auto makeDevice) {
    if (!choice) choice = std::make_shared<QMSAudioDeviceInfo>();
    if (!choice->qms_audio_device_model()) choice->setQms_audio_device_model(makeDevice());
  };
  ensureChoice(my_audio_output_hal, QMSAudioDeviceModel::QMSAudioDeviceDefaultOutput);
  ensureChoice(my_audio_input_hal, QMSAudioDeviceModel::QMSAudioDeviceNone);
  // A selection of a kind the program does not know selects any source.
  if (!my_midi_device_input_info || my_midi_device_input_info->qms_midi_device_type() < 0 ||
      my_midi_device_input_info->qms_midi_device_type() > 2)
    my_midi_device_input_info = QMSMIDIDeviceInfo::QMSMIDIDeviceAny();
  // Channels are 1 to 16, or 0 for all of them.
  auto keepChannel = [](const std::shared_ptr<QMSMIDIDeviceInfo>& record) {
    // The record may be null, as the instrument need not have a MIDI device. Channel 17 becomes 0,
    // all channels.
    if (record && (record->qms_midi_channel() < 0 || record->qms_midi_channel() > 16)) record->setQms_midi_channel(0);
  };
  keepChannel(my_midi_device_input_info);
  keepChannel(my_instrument->qms_audio_midi_device());

  // A missing volume means full level; 1.7 becomes 1 and -0.2 becomes 0.
  clampLevel(my_volume_in, 1);
  clampLevel(my_volume_out, 1);
  // Flags: anything but 0 mutes.
  for (auto* mute : {&my_mute_volume_in, &my_mute_volume_out})
    *mute = (*mute && std::isfinite(**mute) && **mute != 0) ? 1.0 : 0.0;
  // Missing, NaN or infinite gives 120, while finite values go to the nearest limit: 500 becomes
  // 300 and 5 becomes 20.
  if (!my_tempo_bpm || !std::isfinite(*my_tempo_bpm)) my_tempo_bpm = 120.0;
  else my_tempo_bpm = std::clamp(*my_tempo_bpm, kMinTempo, kMaxTempo);
  // Whatever session number the file held is dropped, so a loaded project starts at 0.
  my_session = 0;
}
