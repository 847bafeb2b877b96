#pragma once
// Inside the unit layer: FluidSynth, opened when the first General MIDI
// instrument needs it rather than at exec. The library pulls in some forty
// others (its audio drivers, sample codecs, OpenMP) that a launch would
// otherwise load and relocate before main; opened here, they load on the
// thread that initialises the instrument (the audio set-up's, off the main
// thread) and never in a launch that plays no General MIDI instrument.

#include <fluidsynth.h>

namespace units {

struct FluidSynthLibrary {
  decltype(&::new_fluid_settings) newSettings;
  decltype(&::delete_fluid_settings) deleteSettings;
  decltype(&::fluid_settings_setint) settingsSetInt;
  decltype(&::fluid_settings_setnum) settingsSetNum;
  decltype(&::new_fluid_synth) newSynth;
  decltype(&::delete_fluid_synth) deleteSynth;
  decltype(&::fluid_synth_sfload) sfload;
  decltype(&::fluid_set_log_function) setLogFunction;
  decltype(&::fluid_synth_noteon) noteOn;
  decltype(&::fluid_synth_noteoff) noteOff;
  decltype(&::fluid_synth_key_pressure) keyPressure;
  decltype(&::fluid_synth_cc) cc;
  decltype(&::fluid_synth_program_change) programChange;
  decltype(&::fluid_synth_channel_pressure) channelPressure;
  decltype(&::fluid_synth_pitch_bend) pitchBend;
  decltype(&::fluid_synth_set_gain) setGain;
  decltype(&::fluid_synth_write_float) writeFloat;
  // OpenMP's, when FluidSynth is built with it; may be null.
  void (*ompSetNumThreads)(int);

  // The library, opened on the first call (any thread; later calls return at
  // once). Null when it cannot be opened or lacks a function; the reason is
  // reported to the diagnostics once.
  static const FluidSynthLibrary* get();
};

}  // namespace units
