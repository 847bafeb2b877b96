#pragma once
// The Standard MIDI File reader and writer.
//
// The reader takes formats 0, 1 and 2 with a ticks-per-quarter-note division.
// It trusts nothing in the file: every length, count and variable-length number
// is checked against the bytes there are, and a damaged file gives an error,
// never a read past its end. Tempo events of any track form the tempo map; in
// formats 1 and 2 a first track holding only meta events is the conductor
// track. Notes are paired by channel and note number, first on first off; a
// note still sounding at its track's end ends there.
//
// The writer writes format 1 (conductor track first) or format 0.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/midikit/MidiSequence.h"

class StandardMidiFile {
 public:
  static constexpr std::uint16_t kDefaultResolution = 480;
  // Further than this many ticks from the start is taken for damage.
  static constexpr std::uint64_t kMaxTicks = 1ull << 40;

  static std::shared_ptr<MidiSequence> read(std::span<const std::uint8_t> data, std::string* error);
  static std::vector<std::uint8_t> write(const MidiSequence& sequence, int format = 1,
                                         std::uint16_t resolution = kDefaultResolution);
};
