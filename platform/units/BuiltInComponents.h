#pragma once
// The built-in components: the multichannel mixer, the varispeed converter
// and, when a GM sound font is installed, the General MIDI instrument. The
// shared registry holds them from its first use.

#include "platform/units/Component.h"

namespace units {

inline constexpr ComponentDescription kMultiChannelMixer{kTypeMixer, fourCC("mcmx"), kManufacturerSystem};
inline constexpr ComponentDescription kVarispeed{kTypeFormatConverter, fourCC("vari"), kManufacturerSystem};
inline constexpr ComponentDescription kGeneralMidiInstrument{kTypeMusicDevice, fourCC("dls "), kManufacturerSystem};
inline constexpr ComponentDescription kDefaultOutput{kTypeOutput, fourCC("def "), kManufacturerSystem};

// A component made from a function (built-in units, tests).
class FunctionComponent : public Component {
 public:
  using Make = std::function<std::unique_ptr<AudioUnit>(std::int32_t* status, std::string* reason)>;
  FunctionComponent(ComponentDescription description, std::string name, std::string manufacturer, Make make)
      : Component(description, std::move(name), std::move(manufacturer)), make_(std::move(make)) {}
  std::unique_ptr<AudioUnit> instantiate(std::int32_t* status, std::string* reason) const override;

 private:
  Make make_;
};

void addBuiltInComponents(ComponentRegistry& registry);

}  // namespace units
