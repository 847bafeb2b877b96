#pragma once
// What the MIDI path reads of a project for each batch, off the main thread as
// well (virtual-destination input, take playback): a snapshot the project
// controller publishes whole after every change. Never changed once published.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/records/QMSAudioNodeInfo.h"
#include "engine/records/QMSMIDIDeviceInfo.h"

struct QMSMIDIRouting {
  // The MIDI input selection (kind 0 none, 1 any, 2 one source) and its channel (0 all, 1 to 16).
  std::shared_ptr<const QMSMIDIDeviceInfo> input;
  std::int64_t input_channel = 0;
  bool can_play_piano_roll = false;
  bool can_play_qwerty = false;
  bool can_play_midi = false;
  std::shared_ptr<const QMSAudioNodeInfo> instrument;
  // The instrument slot's MIDI output record, for a MIDI-output slot.
  std::shared_ptr<const QMSMIDIDeviceInfo> output;
  std::vector<std::shared_ptr<const QMSAudioNodeInfo>> effects;
};
