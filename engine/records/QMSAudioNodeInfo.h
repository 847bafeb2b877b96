#pragma once
// One position of the instrument or effect chain: a hosted unit with its saved
// preset (kind 0), an external MIDI output device (kind 1, instrument only) or
// nothing (kind 2, "None"). A plain new slot is kind 0 without a node: an empty
// unit position. Slots are replaced, never edited in place, on the main
// thread; the graph build reads node, MIDI device and preset on the engine
// queue, so those accessors are safe from any thread.
//
// The preset is the unit's own state as a dictionary of plain property-list
// values, stored as the bytes of its XML property list. The bytes come from
// project files: anything that does not read back as a dictionary is dropped.
// Threads: the one rule for records, in QMSObject.h.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/records/QMSAudioNode.h"
#include "engine/records/QMSMIDIDeviceInfo.h"
#include "engine/records/QMSObject.h"
#include "platform/base/Value.h"

class QMSAudioNodeInfo : public QMSObject {
 public:
  enum : std::uint64_t { kAudioUnit = 0, kMidiOutput = 1, kVoid = 2 };

  // Kind 2, identity "Void".
  static std::shared_ptr<QMSAudioNodeInfo> QMSAudioNodeInfoVoid();
  // Kind 1; the caller sets the MIDI device record.
  static std::shared_ptr<QMSAudioNodeInfo> QMSAudioNodeInfoMidi();

  const WRLSchema& wl_schema() const override;

  std::shared_ptr<QMSAudioNode> qms_audio_node() const;
  void setQms_audio_node(std::shared_ptr<QMSAudioNode> node);
  std::shared_ptr<QMSMIDIDeviceInfo> qms_audio_midi_device() const;
  void setQms_audio_midi_device(std::shared_ptr<QMSMIDIDeviceInfo> device);
  std::uint64_t qms_audio_node_info_type() const;
  void setQms_audio_node_info_type(std::uint64_t type);
  // The stored preset bytes; null when none.
  std::shared_ptr<const base::Data> qms_preset_data() const;

  bool qms_has_no_audio_node() const { return !qms_audio_node(); }
  bool qms_is_midi() const { return qms_audio_node_info_type() == kMidiOutput; }

  // "None", the MIDI device's name or "Midi Output", or the component's name
  // (empty without a node).
  std::string qms_name() const;

  // Kind 0 only: takes over the unit's current state (nothing without a unit).
  void qms_audio_save_presets();
  // Kind 0 and a dictionary only; anything else keeps the stored preset.
  void qms_set_audio_preset(const std::optional<base::Value>& preset);
  // Kind 0 with a stored preset: the preset dictionary; otherwise none.
  std::optional<base::Value> qms_audio_preset() const;
  // The same preset bytes as `other` (carrying a preset over to a new slot).
  void qms_copy_preset_data_from(const QMSAudioNodeInfo& other);

  void qms_set_bypass(bool bypass);
  bool qms_is_bypass() const;

  // The same slot; or the same kind and: equal identity texts (kind 2), the same
  // MIDI device (kind 1), nodes of one component (kind 0, both with nodes).
  bool isEqual(const QMSAudioNodeInfo* other) const;

  // The largest preset kept (a plug-in state; bigger ones are refused).
  static constexpr std::size_t kMaxPresetBytes = 16u << 20;

 protected:
  void wl_didLoad() override;

 private:
  static WRLProperty presetProperty();
  mutable std::mutex mutex_;
  std::shared_ptr<QMSAudioNode> my_audio_node;
  std::shared_ptr<QMSMIDIDeviceInfo> my_audio_midi_device;
  std::uint64_t my_type = kAudioUnit;
  std::shared_ptr<const base::Data> my_preset_data;
};
