#pragma once
// The application's preference store: its keys and their defaults. Setting a
// key posts the system notification named by the key.

#include <cstdint>

#include "wrenlow/WRLPreference.h"

inline constexpr char PREF_SAMPLE_RATE[] = "PREF_SAMPLE_RATE";
inline constexpr char PREF_BUFFER_SIZE[] = "PREF_BUFFER_SIZE";
inline constexpr char PREF_VIRTUAL_MIDI[] = "PREF_VIRTUAL_MIDI";
inline constexpr char PREF_NOTE_VELOCITY[] = "PREF_NOTE_VELOCITY";
inline constexpr char PREF_NOTE_TRANSPOSE[] = "PREF_NOTE_TRANSPOSE";
inline constexpr char WL_ARR_PREF_MIDI_CLOCK_DEVICES[] = "WL_ARR_PREF_MIDI_CLOCK_DEVICES";

class QMSPreference : public WRLPreference {
 public:
  // The five defaults; the clock-destination list has none.
  base::Dict wrl_presets() override;

  // The stored sample rate and buffer size as the audio set-up uses them: a
  // stored value that is no number, or 0, negative or beyond what any device
  // offers, reads as the default. A usable value that no pop-up item offers
  // (22050, 100) is kept.
  double qms_sample_rate() const;
  std::uint32_t qms_buffer_size() const;
};
