/*
 * Makes the system's own units available by registering one factory function for each, which runs
 * only when a unit is asked for. Registering therefore builds no unit.
 */
#include "platform/units/BuiltInComponents.h"

#include "platform/units/GeneralMidiUnit.h"
#include "platform/units/MixerUnit.h"
#include "platform/units/VarispeedUnit.h"

namespace units {

// make_ writes to a local status, so callers may pass a null status. A null unit without an error
// becomes kFailedInitialization, so a caller that reads the status sees the failure.
std::unique_ptr<AudioUnit> FunctionComponent::instantiate(std::int32_t* status, std::string* reason) const {
  std::int32_t s = status::kNoErr;
  auto unit = make_(&s, reason);
  if (!unit && s == status::kNoErr) s = status::kFailedInitialization;
  if (status) *status = s;
  return unit;
}

void addBuiltInComponents(ComponentRegistry& registry) {
  registry.add(std::make_shared<FunctionComponent>(kMultiChannelMixer, "MultiChannelMixer", "Tolvane",
                                                   [](std::int32_t*, std::string*) { return std::make_unique<MixerUnit>(); }));
  registry.add(std::make_shared<FunctionComponent>(kVarispeed, "Varispeed", "Tolvane", [](std::int32_t*, std::string*) {
    return std::make_unique<VarispeedUnit>();
  }));
  // The sound font is looked for only when this runs; one installed afterwards does not add the
  // instrument by itself.
  if (!GeneralMidiUnit::soundFontPath().empty())
    registry.add(std::make_shared<FunctionComponent>(kGeneralMidiInstrument, "General MIDI Instrument", "Tolvane",
                                                     [](std::int32_t*, std::string*) {
                                                       return std::make_unique<GeneralMidiUnit>();
                                                     }));
}

}  // namespace units
