#pragma once
// The Standard MIDI File reader and writer.
//
// The reader takes formats 0, 1 and 2 with a ticks-per-quarter-note division.
// It trusts nothing in the file: every length, count and variable-length number
// is checked against the bytes there are, and a damaged file gives an error,
// never a read past its end. Tempo events of any track form the tempo map; in
// formats 1 and 2 a first track holding only meta events is the conductor
// track. Notes are paired by channel and note number, first on first off; a
// note still sounding at its track's end ends there. Each track is read twice,
// once to count and once to fill lists of exactly that size, so what the
// reader holds stays within a small multiple of the file's size.
//
// The writer writes format 1 (conductor track first) or format 0, with each
// track's offset added to its events. It refuses, with an error naming the
// track and the beat, anything its reader would not read back as written: a
// beat that is not finite or beyond kMaxTicks, a note or channel message whose
// values do not fit their data bytes, a system-exclusive message that is not
// F0 .. F7, a meta event of a type or length the file cannot hold (the end of
// track and tempo events are the writer's own), more tracks than a file holds.
// A beat before 0 is written at 0. Tempos beyond what three bytes of
// microseconds per beat can say are written at the nearest one they can.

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

  // The longest meta or system-exclusive body: four bytes of variable-length number.
  static constexpr std::uint32_t kMaxEventLength = 0x0FFFFFFF;

  static std::shared_ptr<MidiSequence> read(std::span<const std::uint8_t> data, std::string* error);
  // False, with the error and nothing in `out`, when the sequence cannot be written.
  static bool write(const MidiSequence& sequence, std::vector<std::uint8_t>* out, std::string* error,
                    int format = 1, std::uint16_t resolution = kDefaultResolution);
};
