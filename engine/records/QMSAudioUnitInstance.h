#pragma once
// What a placed node's running unit offers the records: its preset (the
// unit's own state as a property-list dictionary of plain values) and bypass.
// The unit layer implements it; a node without one has no unit yet.
// Called on the main thread or the engine queue, never on the render thread.

#include <cstdint>
#include <optional>

#include "platform/base/Value.h"

class QMSAudioUnitInstance {
 public:
  virtual ~QMSAudioUnitInstance() = default;
  // The unit's current state, or none when it cannot be read.
  virtual std::optional<base::Value> qms_presets() = 0;
  // Sets the state; answers the platform status (0 is success).
  virtual std::int32_t qms_set_preset(const base::Value& preset) = 0;
  virtual bool qms_is_bypass() = 0;
  virtual void qms_set_bypass(bool bypass) = 0;
};
