#pragma once
// A placed node's running unit as the records see it: the preset is the
// unit's class info kept with its identity text, so a preset is only ever
// applied to a unit of the component that made it. Main thread or engine queue.

#include <memory>

#include "engine/records/QMSAudioUnitInstance.h"
#include "platform/units/AudioUnit.h"

class QMSUnitInstance : public QMSAudioUnitInstance {
 public:
  explicit QMSUnitInstance(std::shared_ptr<units::AudioUnit> unit) : unit_(std::move(unit)) {}
  const std::shared_ptr<units::AudioUnit>& qms_unit() const { return unit_; }

  // {"identity": "type-subtype-manufacturer", "data": class-info bytes}.
  std::optional<base::Value> qms_presets() override;
  // kInvalidPropertyValue for a preset of another component or without data.
  std::int32_t qms_set_preset(const base::Value& preset) override;
  bool qms_is_bypass() override { return unit_->isBypassed(); }
  void qms_set_bypass(bool bypass) override { unit_->setBypass(bypass); }
  // Rate and channel count are the unit's; the rest describes its float buffers.
  std::int32_t qms_stream_format(bool input, QMSAudioStreamBasicDescription* format) override;
  std::int32_t qms_set_stream_format(bool input, const QMSAudioStreamBasicDescription& format) override;
  std::int32_t qms_maximum_frames_per_slice(std::uint32_t* frames) override;
  std::int32_t qms_set_maximum_frames_per_slice(std::uint32_t frames) override;
  std::int32_t qms_initialize() override { return unit_->initialize(); }

 private:
  std::shared_ptr<units::AudioUnit> unit_;
};
