#pragma once
// The project services as far as the device layer serves them: the present
// input and output devices of the device manager. Units, MIDI endpoints and
// plug-in windows come with the coordinator's set-up; until then none is
// found and a node asked for never comes. Main thread.

#include <memory>

#include "app/QMSProjectServices.h"
#include "engine/QMSAudioDeviceManager.h"

class QMSAudioDeviceServices : public QMSProjectServices {
 public:
  explicit QMSAudioDeviceServices(std::shared_ptr<QMSAudioDeviceManager> devices) : devices_(std::move(devices)) {}

  std::vector<std::shared_ptr<QMSAudioDeviceModel>> qms_avaiable_audio_hal_input_devices() override {
    return devices_->qms_audio_devices_input();
  }
  std::vector<std::shared_ptr<QMSAudioDeviceModel>> qms_avaiable_audio_hal_output_devices() override {
    return devices_->qms_audio_devices_output();
  }
  std::shared_ptr<const QMSAudioComponent> qms_audio_component_for_guid(const std::string&) override { return nullptr; }
  std::shared_ptr<MidiEndpoint> qms_midi_endpoint_for_guid_input(const std::string&, bool) override { return nullptr; }
  void qms_manager_create_audio_node_block(std::shared_ptr<const QMSAudioComponent>,
                                           NodeCompletion completion) override {
    if (completion) completion(nullptr);
  }
  void qms_show_audio_unit_window(const std::shared_ptr<QMSAudioNodeInfo>&,
                                  const std::shared_ptr<QMSProjectDocument>&) override {}
  void qms_close_audio_unit_window(const std::shared_ptr<QMSAudioNodeInfo>&) override {}

 private:
  const std::shared_ptr<QMSAudioDeviceManager> devices_;
};
