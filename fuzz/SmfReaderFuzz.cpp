// Any bytes into the Standard MIDI File reader: it must answer a sequence or an
// error, never read out of bounds. What it reads, its writer must write, and
// reading that again gives the same tracks with as many notes each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/midikit/StandardMidiFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto sequence = StandardMidiFile::read(std::span<const std::uint8_t>(data, size), &error);
  if (!sequence) return 0;
  const double length = sequence->lengthInBeats();
  sequence->secondsForBeat(length);
  sequence->beatForSeconds(sequence->secondsForBeat(length));
  std::vector<std::uint8_t> file;
  if (!StandardMidiFile::write(*sequence, &file, &error)) {
    // Only what no file of this resolution holds may be refused.
    const bool tooMany = sequence->tracks().size() + 1 > 0xFFFF;
    const bool tooFar = length * StandardMidiFile::kDefaultResolution > double(StandardMidiFile::kMaxTicks);
    if (!tooMany && !tooFar) std::abort();
    return 0;
  }
  auto again = StandardMidiFile::read(file, &error);
  if (!again || again->tracks().size() != sequence->tracks().size()) std::abort();
  for (std::size_t i = 0; i < again->tracks().size(); ++i)
    if (again->tracks()[i]->notes().size() != sequence->tracks()[i]->notes().size()) std::abort();
  return 0;
}
