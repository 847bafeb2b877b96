#pragma once
// The project of one document: new-project defaults, reading and writing the
// project file in the document's package folder, rebinding the stored devices,
// units and endpoints to those present, and every change of the project, with
// undo where the program offers it. Each change raises its event on the
// document's own center with this controller as sender.
//
// Made (as a shared object) by the document's controller; holds its document
// weakly. Main thread only, but for qms_midi_routing: node-creation
// completions hop to the main thread, and one that arrives after the
// controller or its document is gone does nothing. Records are changed as the
// rule of QMSObject.h says: a changed MIDI choice is a new record.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/QMSProjectDocument.h"
#include "engine/core/QMSProjectInfo.h"
#include "engine/core/QMSProjectServices.h"
#include "engine/records/QMSMIDIRouting.h"
#include "engine/records/QMSSnapshot.h"
#include "theory/QMSScaleModel.h"

class QMSProjectInfoController : public std::enable_shared_from_this<QMSProjectInfoController> {
 public:
  QMSProjectInfoController(std::weak_ptr<QMSProjectDocument> document, std::shared_ptr<QMSProjectServices> services);

  // Package folder and file.
  static std::string qms_path(const std::string& folder);
  void qms_load_default();
  // False (after filling defaults) when the file is missing or holds no project;
  // `error` then says why.
  bool qms_load_from_path(const std::string& folder, std::string* error = nullptr);
  // Takes the units' current presets, then writes the file (temporary file, rename).
  bool qms_save_to_path(const std::string& folder);
  // Takes the units' current presets, then gives the file's bytes (written
  // elsewhere, off the main thread).
  std::string qms_save_contents();
  void qms_fill_basic_info();
  void qms_relink_audio_component(const std::shared_ptr<QMSAudioNode>& node);
  void qms_relink_audio_midi_component(const std::shared_ptr<QMSMIDIDeviceInfo>& record);
  const std::shared_ptr<QMSProjectInfo>& qms_project_info() const { return my_project_info; }
  // What the MIDI path reads of the project, as published after the last load
  // or change (null before the first). Any thread but the render thread.
  std::shared_ptr<const QMSMIDIRouting> qms_midi_routing() const { return my_routing.read(); }

  // Getters. Unset numbers read as 0.
  std::shared_ptr<QMSAudioNodeInfo> qms_instrument() const;
  QMSProjectInfo::Slots qms_effects() const;
  std::shared_ptr<QMSAudioDeviceInfo> qms_audio_output_hal() const;
  std::shared_ptr<QMSAudioDeviceInfo> qms_audio_input_hal() const;
  std::int64_t qms_mode_scale() const;
  std::int64_t qms_mode_scale_note() const;
  std::shared_ptr<QMSMIDIDeviceInfo> qms_midi_device_input_info() const;
  std::int64_t qms_interface_device() const;
  double qms_volume_in() const;
  double qms_volume_out() const;
  bool qms_mute_volume_in() const;
  bool qms_mute_volume_out() const;
  double qms_tempo_bpm() const;
  // 0 all channels, 1 to 16.
  std::int64_t qms_midi_channel_input() const;
  // None unless the instrument is a MIDI-output slot with a device record.
  std::optional<std::int64_t> qms_midi_channel_output() const;

  // Input mode 0 Any, 1 Virtual Piano, 2 Keyboard, 3 Midi.
  bool qms_can_play_midi() const;
  bool qms_can_play_qwerty() const;
  bool qms_can_play_piano_roll() const;
  // The project's key; null without a key type or root.
  std::shared_ptr<QMSScaleModel> qms_scale_model() const;

  // Undoable changes; each undo target stores and raises the same event again.
  void qms_set_audio_output_hal(std::shared_ptr<QMSAudioDeviceInfo> choice);
  void qms_set_audio_output_hal_undo(std::shared_ptr<QMSAudioDeviceInfo> choice);
  void qms_set_audio_input_hal(std::shared_ptr<QMSAudioDeviceInfo> choice);
  void qms_set_audio_input_hal_undo(std::shared_ptr<QMSAudioDeviceInfo> choice);
  void qms_set_mode_scale(std::int64_t type);
  void qms_set_mode_scale_undo(std::optional<std::int64_t> type);
  void qms_set_mode_scale_note(std::int64_t root);
  void qms_set_mode_scale_note_undo(std::optional<std::int64_t> root);
  void qms_set_midi_device_input_info(std::shared_ptr<QMSMIDIDeviceInfo> record);
  void qms_set_midi_device_input_info_undo(std::shared_ptr<QMSMIDIDeviceInfo> record);
  void qms_set_midi_channel_input(std::int64_t channel);
  void qms_set_midi_channel_input_undo(std::int64_t channel);
  // Does nothing unless the instrument slot has a MIDI device record.
  void qms_set_midi_channel_output(std::int64_t channel);
  void qms_set_midi_channel_output_undo(std::int64_t channel);
  void qms_set_interface_device(std::int64_t mode);
  void qms_set_interface_device_undo(std::optional<std::int64_t> mode);

  // Changes without undo; each marks the document edited. The volume event's
  // value is the bus (std::int64_t): 0 input, 1 output.
  void qms_set_volume_in(double volume);
  void qms_set_volume_out(double volume);
  void qms_set_mute_volume_in(bool mute);
  void qms_set_mute_volume_out(bool mute);
  // Clamped to 20 to 300 and raised with the stored value (double); a value
  // that is not a finite number is refused.
  void qms_set_tempo_bpm(double tempo);

  // Instrument and effect changes. A slot with a unit gets its new node from
  // the coordinator first; the change completes when the node arrives.
  void qms_change_instrument_undo(std::shared_ptr<QMSAudioNodeInfo> slot, bool undoing);
  void qms_set_instrument_undo(std::shared_ptr<QMSAudioNodeInfo> slot);
  void qms_set_instrument_with_undo(std::shared_ptr<QMSAudioNodeInfo> slot, bool undoing);
  void qms_set_instrument(std::shared_ptr<QMSAudioNodeInfo> slot);
  void qms_change_effect_position_undo(std::shared_ptr<QMSAudioNodeInfo> slot, std::size_t position, bool undoing);
  void qms_set_effects_undo(std::shared_ptr<QMSAudioNodeInfo> slot, std::size_t position);
  void qms_set_effect_position_undo(std::shared_ptr<QMSAudioNodeInfo> slot, std::size_t position, bool undoing);
  void qms_set_effect_position(std::shared_ptr<QMSAudioNodeInfo> slot, std::size_t position);

  // The localised text as an error sheet (level 3) on the document's window.
  void qms_show_error(const char* english);

 private:
  void qmi_take_presets();
  std::shared_ptr<QMSAudioNodeInfo> qmi_new_default_instrument();
  void qmi_rebind_audio(std::shared_ptr<QMSAudioDeviceInfo>& choice, bool input);
  void qmi_relink_slot(const std::shared_ptr<QMSAudioNodeInfo>& slot);
  // Registers `undo` under the localised action name.
  void qmi_register_undo(const char* action, std::function<void(QMSProjectInfoController&)> undo);
  void qmi_mark_edited();
  void qmi_raise(const char* key, std::any value = {});
  void qmi_publish_routing();
  // The undo record of a slot about to be replaced: a fresh slot for the same
  // component carrying the slot's preset, or the slot itself without a node.
  static std::shared_ptr<QMSAudioNodeInfo> qmi_undo_record(const std::shared_ptr<QMSAudioNodeInfo>& current);
  void qmi_create_node(const std::shared_ptr<QMSAudioNodeInfo>& slot,
                       std::function<void(QMSProjectInfoController&, std::shared_ptr<QMSAudioNode>)> done);

  std::weak_ptr<QMSProjectDocument> my_document;
  std::shared_ptr<QMSProjectServices> my_services;
  std::shared_ptr<QMSProjectInfo> my_project_info;
  QMSSnapshot<QMSMIDIRouting> my_routing;
};
