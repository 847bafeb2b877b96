#pragma once
// The project services as far as the device layer serves them: the present
// input and output devices of the device manager, installed units found by
// identity in the catalogue, and the plug-in windows through the operations
// the shell hands in; nodes are made by the audio engine of the current set-up
// (none without one), MIDI endpoints found through the coordinator's look-up
// (none without one). Main thread.

#include <functional>
#include <memory>

#include "engine/core/QMSProjectServices.h"
#include "engine/QMSAudioDeviceManager.h"
#include "engine/QMSAudioManagerCatalogue.h"
#include "engine/QMSSimpleAudioEngine.h"

class QMSAudioDeviceServices : public QMSProjectServices {
 public:
  using ShowWindow =
      std::function<void(const std::shared_ptr<QMSAudioNodeInfo>&, const std::shared_ptr<QMSProjectDocument>&)>;
  using CloseWindow = std::function<void(const std::shared_ptr<QMSAudioNodeInfo>&)>;

  explicit QMSAudioDeviceServices(std::shared_ptr<QMSAudioDeviceManager> devices,
                                  std::shared_ptr<QMSAudioManagerCatalogue> catalogue = nullptr)
      : devices_(std::move(devices)), catalogue_(std::move(catalogue)) {}
  // The engine of the current set-up, asked at each node creation.
  using EngineSource = std::function<std::shared_ptr<QMSSimpleAudioEngine>()>;
  void setEngineSource(EngineSource source) { engine_ = std::move(source); }
  using EndpointLookup = std::function<std::shared_ptr<MidiEndpoint>(const std::string& guid, bool input)>;
  void setEndpointLookup(EndpointLookup lookup) { endpoints_ = std::move(lookup); }
  void setWindowOperations(ShowWindow show, CloseWindow close) {
    show_ = std::move(show);
    close_ = std::move(close);
  }

  std::vector<std::shared_ptr<QMSAudioDeviceModel>> qms_avaiable_audio_hal_input_devices() override {
    return devices_->qms_audio_devices_input();
  }
  std::vector<std::shared_ptr<QMSAudioDeviceModel>> qms_avaiable_audio_hal_output_devices() override {
    return devices_->qms_audio_devices_output();
  }
  std::shared_ptr<const QMSAudioComponent> qms_audio_component_for_guid(const std::string& guid) override {
    return catalogue_ ? catalogue_->qms_audio_component_for_guid(guid) : nullptr;
  }
  std::shared_ptr<MidiEndpoint> qms_midi_endpoint_for_guid_input(const std::string& guid, bool input) override {
    return endpoints_ ? endpoints_(guid, input) : nullptr;
  }
  // The node comes on the engine queue; at once and null without an engine.
  void qms_manager_create_audio_node_block(std::shared_ptr<const QMSAudioComponent> component,
                                           NodeCompletion completion) override {
    auto engine = engine_ ? engine_() : nullptr;
    if (!engine) {
      if (completion) completion(nullptr);
      return;
    }
    engine->qms_create_node_block(std::move(component), std::move(completion));
  }
  void qms_show_audio_unit_window(const std::shared_ptr<QMSAudioNodeInfo>& slot,
                                  const std::shared_ptr<QMSProjectDocument>& document) override {
    if (show_) show_(slot, document);
  }
  void qms_close_audio_unit_window(const std::shared_ptr<QMSAudioNodeInfo>& slot) override {
    if (close_) close_(slot);
  }

 private:
  const std::shared_ptr<QMSAudioDeviceManager> devices_;
  const std::shared_ptr<QMSAudioManagerCatalogue> catalogue_;
  EngineSource engine_;
  EndpointLookup endpoints_;
  ShowWindow show_;
  CloseWindow close_;
};
