#pragma once
// Inside the unit layer: the FluidSynth objects of a General MIDI instrument.

#include "platform/units/FluidSynthLibrary.h"
#include "platform/units/GeneralMidiUnit.h"

namespace units {

struct GeneralMidiUnit::Synth {
  const FluidSynthLibrary* fluid = nullptr;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
};

// The synth's level at volume 1: full-velocity chords stay below clipping.
inline constexpr double kGeneralMidiGain = 0.6;

}  // namespace units
