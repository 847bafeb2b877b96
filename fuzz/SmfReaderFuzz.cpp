// Any bytes into the Standard MIDI File reader: it must answer a sequence or an
// error, never read out of bounds. What it reads, its writer must write, and
// reading that again gives the same tracks with as many notes each. Played
// through the sequencer to its end, every note-on handed over has its note-off.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <span>

#include "platform/midikit/MidiSequencer.h"
#include "platform/midikit/StandardMidiFile.h"

namespace {

struct FarClock final : MidiClock {
  std::uint64_t t = 1'000'000'000;
  std::uint64_t now() const override { return t; }
};

struct Counter final : MidiCommandScheduler {
  std::map<int, int> open;  // channel * 128 + note
  void scheduleMIDICommands(const MidiCommandList& commands) override {
    for (const auto& c : commands) {
      const int key = (c->statusByte() & 0x0F) * 128 + c->data1();
      if (c->type() == MidiCommandType::NoteOn) ++open[key];
      else if (c->type() == MidiCommandType::NoteOff && --open[key] == 0) open.erase(key);
    }
  }
};

void playToTheEnd(const std::shared_ptr<MidiSequence>& sequence) {
  auto clock = std::make_shared<FarClock>();
  auto counter = std::make_shared<Counter>();
  MidiSequencer sequencer(sequence, clock, MidiSequencer::Driving::Manual);
  for (const auto& t : sequence->tracks()) sequencer.setCommandScheduler(t, counter);
  sequencer.play(0);
  // A few passes with the clock far ahead, the last at the last stamp there
  // is, hand everything over.
  for (int i = 0; i < 8 && sequencer.isPlaying(); ++i) {
    clock->t = i < 7 ? clock->t + (std::uint64_t{1} << 60) : std::numeric_limits<std::uint64_t>::max();
    sequencer.service();
  }
  if (sequencer.isPlaying() || !counter->open.empty()) std::abort();
}

}  // namespace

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
  playToTheEnd(sequence);
  return 0;
}
