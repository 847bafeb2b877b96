/*
 * Supplies the preset values of the audio and MIDI preferences.
 */
#include "app/QMSPreference.h"

base::Dict QMSPreference::wrl_presets() {
  return {
      {PREF_SAMPLE_RATE, 44100},
      {PREF_BUFFER_SIZE, 128},
      {PREF_VIRTUAL_MIDI, true},
      {PREF_NOTE_VELOCITY, 0},
      {PREF_NOTE_TRANSPOSE, 0},
  };
}
