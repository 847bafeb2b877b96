#pragma once
// What the project model asks of the audio/MIDI coordinator: the present
// devices, units and endpoints to rebind a loaded project to, node creation for
// instrument and effect changes, and the plug-in windows of slots. The
// coordinator implements it. Main thread only, except where noted.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/records/QMSAudioComponent.h"
#include "engine/records/QMSAudioDeviceModel.h"
#include "engine/records/QMSAudioNode.h"
#include "engine/records/QMSAudioNodeInfo.h"
#include "platform/midikit/MidiEndpoint.h"

class QMSProjectDocument;

class QMSProjectServices {
 public:
  using NodeCompletion = std::function<void(std::shared_ptr<QMSAudioNode> node)>;

  virtual ~QMSProjectServices() = default;

  // The present input-capable and output-capable audio devices.
  virtual std::vector<std::shared_ptr<QMSAudioDeviceModel>> qms_avaiable_audio_hal_input_devices() = 0;
  virtual std::vector<std::shared_ptr<QMSAudioDeviceModel>> qms_avaiable_audio_hal_output_devices() = 0;
  // The installed component with this identity text, or null.
  virtual std::shared_ptr<const QMSAudioComponent> qms_audio_component_for_guid(const std::string& guid) = 0;
  // The present source (input true) or destination whose identity text is `guid`, or null.
  virtual std::shared_ptr<MidiEndpoint> qms_midi_endpoint_for_guid_input(const std::string& guid, bool input) = 0;
  // Makes a node for the component and adds it to the audio graph. The
  // completion gets the node, or null when the unit cannot be made; it runs on
  // the engine queue, or at once on the calling thread without a component.
  virtual void qms_manager_create_audio_node_block(std::shared_ptr<const QMSAudioComponent> component,
                                                   NodeCompletion completion) = 0;

  // The slot's plug-in window: shown for the document, or closed.
  virtual void qms_show_audio_unit_window(const std::shared_ptr<QMSAudioNodeInfo>& slot,
                                          const std::shared_ptr<QMSProjectDocument>& document) = 0;
  virtual void qms_close_audio_unit_window(const std::shared_ptr<QMSAudioNodeInfo>& slot) = 0;
};
