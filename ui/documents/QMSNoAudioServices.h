#pragma once
// What the project model sees until the audio/MIDI coordinator runs: no audio
// devices, no units, no MIDI endpoints; a node asked for never comes.

#include "engine/core/QMSProjectServices.h"

class QMSNoAudioServices : public QMSProjectServices {
 public:
  std::vector<std::shared_ptr<QMSAudioDeviceModel>> qms_avaiable_audio_hal_input_devices() override { return {}; }
  std::vector<std::shared_ptr<QMSAudioDeviceModel>> qms_avaiable_audio_hal_output_devices() override { return {}; }
  std::shared_ptr<const QMSAudioComponent> qms_audio_component_for_guid(const std::string&) override { return nullptr; }
  std::shared_ptr<MidiEndpoint> qms_midi_endpoint_for_guid_input(const std::string&, bool) override { return nullptr; }
  void qms_manager_create_audio_node_block(std::shared_ptr<const QMSAudioComponent>, NodeCompletion completion) override;
  void qms_show_audio_unit_window(const std::shared_ptr<QMSAudioNodeInfo>&,
                                  const std::shared_ptr<QMSProjectDocument>&) override {}
  void qms_close_audio_unit_window(const std::shared_ptr<QMSAudioNodeInfo>&) override {}
};
