#pragma once
// One batch of MIDI commands with the kind of source it came from: the value of
// the scheduled input and output command events.

#include <cstdint>

#include "platform/midikit/MidiCommand.h"

// Source kinds of a batch.
inline constexpr std::int64_t QMS_SOURCE_ON_SCREEN_KEYBOARD = 1;
inline constexpr std::int64_t QMS_SOURCE_COMPUTER_KEYBOARD = 2;
inline constexpr std::int64_t QMS_SOURCE_MIDI_DEVICE = 3;
inline constexpr std::int64_t QMS_SOURCE_VIRTUAL_DESTINATION = 4;
inline constexpr std::int64_t QMS_SOURCE_TAKE_PLAYBACK = 5;

struct QMSScheduleCommands {
  std::int64_t qms_generic_device_type = 0;
  // In the order they are sent.
  MidiCommandList commands;
};
