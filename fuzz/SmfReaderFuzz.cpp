// Any bytes into the Standard MIDI File reader: it must answer a sequence or an
// error, never read out of bounds. What it reads is written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/midikit/StandardMidiFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto sequence = StandardMidiFile::read(std::span<const std::uint8_t>(data, size), &error);
  if (!sequence) return 0;
  sequence->secondsForBeat(sequence->lengthInBeats());
  auto again = StandardMidiFile::read(StandardMidiFile::write(*sequence), &error);
  if (!again || again->tracks().size() != sequence->tracks().size()) std::abort();
  return 0;
}
