#pragma once
// One unit component and, once placed, its unit. A project file holds only the
// node's identity text "type-subtype-manufacturer"; the component is found
// again by that text after loading. Accessors may be called from any thread
// (the graph build reads nodes on the engine queue).
// Threads: the one rule for records, in QMSObject.h.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/records/QMSAudioComponent.h"
#include "engine/records/QMSAudioResult.h"
#include "engine/records/QMSAudioUnitInstance.h"
#include "engine/records/QMSObject.h"
#include "platform/base/Value.h"

class QMSAudioNode : public QMSObject {
 public:
  QMSAudioNode() = default;
  // A node holding the component and its identity text.
  explicit QMSAudioNode(std::shared_ptr<const QMSAudioComponent> component);

  const WRLSchema& wl_schema() const override;

  // Each code as four characters, most significant byte first, joined by "-":
  // the General MIDI instrument is "aumu-dls -appl".
  static std::string QMS_GUID_COMPONENT_DESC(const QMSAudioComponent& component);
  static std::string QMS_GUID_COMPONENT_DESC(const QMSAudioComponentDescription& description);

  // The stored identity text.
  std::string qms_guid_comp_desc() const;
  void setQms_guid_comp_desc(std::string guid);
  // The component's identity text, "Unknown" without a component.
  std::string qms_guid_component_desc() const;

  std::shared_ptr<const QMSAudioComponent> qms_audio_component() const;
  // Stores the component only when the node has none yet.
  void qms_set_audio_component(std::shared_ptr<const QMSAudioComponent> component);
  // The component's name; empty without a component.
  std::string qms_generic_name() const;
  // The name with the component's capabilities, as the menus show it:
  // "Name V3, Async, Sandbox Safe" for a unit that has all three.
  std::string qms_extended_name() const;
  // Capabilities from the component's flags; none without a component.
  bool qms_is_sandbox_safe() const { return qmi_has_flag(kSandboxSafe); }
  bool qms_is_v3() const { return qmi_has_flag(kVersion3); }
  bool qms_is_async_instantiation() const { return qmi_has_flag(kAsyncInstantiation); }
  static constexpr std::uint32_t kSandboxSafe = 2, kVersion3 = 4, kAsyncInstantiation = 8;

  // The running unit, once the audio layer has placed the node.
  std::shared_ptr<QMSAudioUnitInstance> qms_unit_instance() const;
  void setQms_unit_instance(std::shared_ptr<QMSAudioUnitInstance> unit);
  // The unit's current state; none without a unit or when it cannot be read.
  std::optional<base::Value> qms_presets() const;
  // Answers the unit's status; 0 for an absent preset. Without a unit the
  // preset cannot be set and an uninitialised-unit status is answered.
  std::int32_t qms_set_preset(const std::optional<base::Value>& preset) const;

  // Formats and sizes of the unit, set before it is initialised. The stream
  // format's object is a QMSAudioStreamBasicDescription; setting the rate and
  // channel count writes only when either differs ("qms_set_sample_rate_get" or
  // "qms_set_sample_rate_set" commented on failure); the maximum frames are
  // read, then set. Without a unit each answers kUninitializedUnit.
  std::shared_ptr<QMSAudioResult> qms_stream_format(bool input) const;
  std::shared_ptr<QMSAudioResult> qms_set_sample_rate_channels_num_input(double rate, std::uint32_t channels,
                                                                         bool input) const;
  std::shared_ptr<QMSAudioResult> qms_set_max_frame_per_slice(std::uint32_t frames) const;
  // Initialises the unit ("qms_initialize failed" logged with the status);
  // 0 when it already is. Without a unit, logs and answers 0.
  std::int32_t qms_initialize() const;

  // Nodes stand for one component: equal identity texts make equal nodes.
  bool isEqual(const QMSAudioNode* other) const;

  // The status for "no unit to act on".
  static constexpr std::int32_t kUninitializedUnit = -10867;

 private:
  bool qmi_has_flag(std::uint32_t flag) const;

  mutable std::mutex mutex_;
  std::string my_guid_comp_desc;
  std::shared_ptr<const QMSAudioComponent> my_audio_component;
  std::shared_ptr<QMSAudioUnitInstance> my_unit;
};
