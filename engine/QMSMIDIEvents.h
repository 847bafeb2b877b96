#pragma once
// The global events the MIDI engine raises. The texts equal their names; they
// are kept here until they join the application's constants.

inline constexpr char p_changed_midi_devices[] = "p_changed_midi_devices";
inline constexpr char p_added_midi_devices[] = "p_added_midi_devices";
inline constexpr char p_removed_midi_devices[] = "p_removed_midi_devices";
