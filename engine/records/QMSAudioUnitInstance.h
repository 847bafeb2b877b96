#pragma once
// What a placed node's running unit offers the records: its preset (the
// unit's own state as a property-list dictionary of plain values), bypass,
// its formats, maximum frames and initialisation. The unit layer implements
// it; a node without one has no unit yet.
// Called on the main thread or the engine queue, never on the render thread.

#include <cstdint>
#include <optional>

#include "engine/records/QMSAudioStreamBasicDescription.h"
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

  // The format of bus 0 of the input or output scope, and setting it (not
  // once initialised). A unit without these properties answers kInvalidProperty.
  static constexpr std::int32_t kInvalidProperty = -10879;
  virtual std::int32_t qms_stream_format(bool /*input*/, QMSAudioStreamBasicDescription* /*format*/) {
    return kInvalidProperty;
  }
  virtual std::int32_t qms_set_stream_format(bool /*input*/, const QMSAudioStreamBasicDescription& /*format*/) {
    return kInvalidProperty;
  }
  virtual std::int32_t qms_maximum_frames_per_slice(std::uint32_t* /*frames*/) { return kInvalidProperty; }
  virtual std::int32_t qms_set_maximum_frames_per_slice(std::uint32_t /*frames*/) { return kInvalidProperty; }
  // Makes the unit ready to render (a plug-in's instance, a synthesizer's
  // sound font); 0 when it already is.
  virtual std::int32_t qms_initialize() { return 0; }
};
