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

 private:
  std::shared_ptr<units::AudioUnit> unit_;
};
