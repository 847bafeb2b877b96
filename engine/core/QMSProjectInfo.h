#pragma once
// The persisted project: input mode, key, instrument and effect slots, audio
// devices, MIDI input, volumes, mutes and tempo. A project file is outside
// input: loading keeps what fits and clamps or defaults the rest, so every
// project in memory holds an instrument, four effect slots, both device
// choices, a MIDI input, volumes in 0 to 1 and a tempo in 20 to 300.
// Main thread only (the graph build reads the slots through their own
// thread-safe accessors).
// Threads: the one rule for records, in QMSObject.h.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/records/QMSAudioDeviceInfo.h"
#include "engine/records/QMSAudioNodeInfo.h"
#include "engine/records/QMSMIDIDeviceInfo.h"
#include "engine/records/QMSObject.h"

class QMSProjectInfo : public QMSObject {
 public:
  using Slots = std::vector<std::shared_ptr<QMSAudioNodeInfo>>;

  static constexpr std::size_t kEffectSlots = 4;
  static constexpr double kMinTempo = 20;
  static constexpr double kMaxTempo = 300;
  // The system General MIDI instrument: a new project's instrument.
  static constexpr const char* kDefaultInstrumentGuid = "aumu-dls -appl";

  const WRLSchema& wl_schema() const override;

  // Unset numbers (none) read as 0 through the program's getters.
  std::optional<std::int64_t> qms_interface_device() const { return my_interface_device; }
  void setQms_interface_device(std::optional<std::int64_t> v) { my_interface_device = v; }
  std::optional<std::int64_t> qms_mode_scale() const { return my_mode_scale; }
  void setQms_mode_scale(std::optional<std::int64_t> v) { my_mode_scale = v; }
  std::optional<std::int64_t> qms_mode_scale_note() const { return my_mode_scale_note; }
  void setQms_mode_scale_note(std::optional<std::int64_t> v) { my_mode_scale_note = v; }
  const std::shared_ptr<QMSAudioNodeInfo>& qms_instrument() const { return my_instrument; }
  void setQms_instrument(std::shared_ptr<QMSAudioNodeInfo> v) { my_instrument = std::move(v); }
  const Slots& qms_effects() const { return my_effects; }
  void setQms_effects(Slots v) { my_effects = std::move(v); }
  const std::shared_ptr<QMSAudioDeviceInfo>& qms_audio_output_hal() const { return my_audio_output_hal; }
  void setQms_audio_output_hal(std::shared_ptr<QMSAudioDeviceInfo> v) { my_audio_output_hal = std::move(v); }
  const std::shared_ptr<QMSAudioDeviceInfo>& qms_audio_input_hal() const { return my_audio_input_hal; }
  void setQms_audio_input_hal(std::shared_ptr<QMSAudioDeviceInfo> v) { my_audio_input_hal = std::move(v); }
  const std::shared_ptr<QMSMIDIDeviceInfo>& qms_midi_device_input_info() const { return my_midi_device_input_info; }
  void setQms_midi_device_input_info(std::shared_ptr<QMSMIDIDeviceInfo> v) { my_midi_device_input_info = std::move(v); }
  std::optional<double> qms_volume_in() const { return my_volume_in; }
  void setQms_volume_in(std::optional<double> v) { my_volume_in = v; }
  std::optional<double> qms_volume_out() const { return my_volume_out; }
  void setQms_volume_out(std::optional<double> v) { my_volume_out = v; }
  std::optional<double> qms_mute_volume_in() const { return my_mute_volume_in; }
  void setQms_mute_volume_in(std::optional<double> v) { my_mute_volume_in = v; }
  std::optional<double> qms_mute_volume_out() const { return my_mute_volume_out; }
  void setQms_mute_volume_out(std::optional<double> v) { my_mute_volume_out = v; }
  std::optional<double> qms_tempo_bpm() const { return my_tempo_bpm; }
  void setQms_tempo_bpm(std::optional<double> v) { my_tempo_bpm = v; }
  std::optional<std::int64_t> qms_session() const { return my_session; }
  void setQms_session(std::optional<std::int64_t> v) { my_session = v; }

 protected:
  void wl_didLoad() override;

 private:
  std::optional<std::int64_t> my_interface_device;
  std::optional<std::int64_t> my_mode_scale;
  std::optional<std::int64_t> my_mode_scale_note;
  std::shared_ptr<QMSAudioNodeInfo> my_instrument;
  Slots my_effects;
  std::shared_ptr<QMSAudioDeviceInfo> my_audio_output_hal;
  std::shared_ptr<QMSAudioDeviceInfo> my_audio_input_hal;
  std::shared_ptr<QMSMIDIDeviceInfo> my_midi_device_input_info;
  std::optional<double> my_volume_in;
  std::optional<double> my_volume_out;
  std::optional<double> my_mute_volume_in;
  std::optional<double> my_mute_volume_out;
  std::optional<double> my_tempo_bpm = 120.0;
  std::optional<std::int64_t> my_session = 0;
};
