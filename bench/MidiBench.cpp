// Command parsing and Standard MIDI File reading, for a 100,000-note file.
#include <benchmark/benchmark.h>

#include "platform/midikit/MidiCommandParser.h"
#include "platform/midikit/MidiSequence.h"
#include "platform/midikit/StandardMidiFile.h"

namespace {

std::vector<std::uint8_t> liveStream() {
  // What a played controller sends: notes under running status, controllers,
  // clock bytes between them, now and then a system-exclusive message.
  std::vector<std::uint8_t> s;
  for (int i = 0; i < 10000; ++i) {
    s.insert(s.end(), {0x90, static_cast<std::uint8_t>(36 + i % 60), 100, static_cast<std::uint8_t>(40 + i % 50), 0});
    if (i % 4 == 0) s.insert(s.end(), {0xB0, 1, static_cast<std::uint8_t>(i % 128)});
    if (i % 6 == 0) s.push_back(0xF8);
    if (i % 500 == 0) s.insert(s.end(), {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
  }
  return s;
}

void BM_ParseCommandStream(benchmark::State& state) {
  const auto stream = liveStream();
  std::size_t commands = 0;
  for (auto _ : state) {
    MidiCommandParser parser;
    MidiCommandList out;
    out.reserve(32000);
    parser.parse(stream, 1, out);
    commands = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["commands"] = static_cast<double>(commands);
}
BENCHMARK(BM_ParseCommandStream);

std::vector<std::uint8_t> hundredThousandNotes() {
  MidiSequence s;
  s.setOverallTempo(120);
  for (int i = 1; i <= 20; ++i) s.addTempoEvent(i * 100.0, 90 + i);
  auto a = s.addTrack();
  auto b = s.addTrack();
  for (int i = 0; i < 100000; ++i) {
    auto& t = (i % 2) ? a : b;
    t->addNote(i * 0.125, {static_cast<std::uint8_t>(i % 16), static_cast<std::uint8_t>(24 + i % 80),
                           static_cast<std::uint8_t>(1 + i % 127), 0, 0.5});
  }
  return s.standardMidiFileData();
}

void BM_ReadStandardMidiFile100kNotes(benchmark::State& state) {
  const auto file = hundredThousandNotes();
  for (auto _ : state) {
    std::string error;
    auto s = StandardMidiFile::read(file, &error);
    if (!s) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(s.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  state.counters["notes"] = 100000;
}
BENCHMARK(BM_ReadStandardMidiFile100kNotes)->Unit(benchmark::kMillisecond);

void BM_WriteStandardMidiFile100kNotes(benchmark::State& state) {
  std::string error;
  auto s = StandardMidiFile::read(hundredThousandNotes(), &error);
  for (auto _ : state) benchmark::DoNotOptimize(StandardMidiFile::write(*s).data());
}
BENCHMARK(BM_WriteStandardMidiFile100kNotes)->Unit(benchmark::kMillisecond);

}  // namespace
