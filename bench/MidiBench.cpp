// Command parsing, Standard MIDI File reading and writing for a 100,000-note
// file, and playing a take with 100,000 tempo changes and 300,000 notes.
#include <benchmark/benchmark.h>

#include "platform/midikit/MidiCommandParser.h"
#include "platform/midikit/MidiSequence.h"
#include "platform/midikit/MidiSequencer.h"
#include "platform/midikit/StandardMidiFile.h"

namespace {

// Builds synthetic MIDI data in memory and times separate stages on it: parsing raw bytes into
// commands, reading and writing Standard MIDI Files, and starting or fully running a sequencer.
// The builder functions run before the timing loops, so their cost stays out of the results. The
// playback benchmarks share one large take and send its commands to a counting scheduler, once
// with the default driving and once stepped by hand on an artificial clock.
std::vector<std::uint8_t> liveStream() {
  // What a played controller sends: notes under running status, controllers,
  // clock bytes between them, now and then a system-exclusive message.
  std::vector<std::uint8_t> s;
  for (int i = 0; i < 10000; ++i) {
    // The last two bytes have no status of their own: they reuse 0x90, and a note-on with velocity
    // 0 means note-off in MIDI.
    s.insert(s.end(), {0x90, static_cast<std::uint8_t>(36 + i % 60), 100, static_cast<std::uint8_t>(40 + i % 50), 0});
    // 0xB0 replaces the running status, so the next pass has to open with 0x90 again.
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
    // A new parser each pass, so no running status carries over from the end of the previous one.
    MidiCommandParser parser;
    MidiCommandList out;
    // The stream holds 20,000 note, 2,500 controller, 1,667 clock and 20 system-exclusive
    // messages, 24,187 in all, so one command per message fits without regrowing the list.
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
    // Odd i go to a and even i to b, 50,000 notes each.
    auto& t = (i % 2) ? a : b;
    t->addNote(i * 0.125, {static_cast<std::uint8_t>(i % 16), static_cast<std::uint8_t>(24 + i % 80),
                           static_cast<std::uint8_t>(1 + i % 127), 0, 0.5});
  }
  return s.standardMidiFileData();
}

// A take with 100,000 tempo changes and 300,000 notes.
std::shared_ptr<MidiSequence> manyTempos() {
  auto s = std::make_shared<MidiSequence>();
  for (int i = 0; i < 100000; ++i) s->addTempoEvent(i * 0.5, 60 + i % 120);
  auto t = s->addTrack();
  // Six notes per beat against a tempo change every half beat gives three notes per tempo: notes
  // 3, 4 and 5 start at or after 0.5 and before 1.0.
  for (int i = 0; i < 300000; ++i)
    t->addNote(i / 6.0, {static_cast<std::uint8_t>(i % 16), static_cast<std::uint8_t>(24 + i % 80), 100, 0, 0.25});
  return s;
}

struct Drop : MidiCommandScheduler {
  std::size_t commands = 0;
  void scheduleMIDICommands(const MidiCommandList& list) override { commands += list.size(); }
};

struct StepClock final : MidiClock {
  // In nanoseconds; it moves only when the benchmark adds to it.
  std::uint64_t t = 1'000'000'000;
  std::uint64_t now() const override { return t; }
};

// What play() costs the caller: it returns before anything is prepared.
void BM_PlayCallOnManyTempos(benchmark::State& state) {
  auto s = manyTempos();
  auto drop = std::make_shared<Drop>();
  MidiSequencer sequencer(s);
  sequencer.setCommandScheduler(s->tracks()[0], drop);
  for (auto _ : state) {
    sequencer.play(25000);
    // Stopping is untimed, yet needed so that the next play() starts from a stopped sequencer.
    state.PauseTiming();
    sequencer.stop();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlayCallOnManyTempos)->Unit(benchmark::kMicrosecond);

// Handing over the whole take, 600,000 commands, on a clock stepped 10 ms a
// pass as the sequencer's thread would see it: the sequencer's whole work.
void BM_ScheduleAllOfManyTempos(benchmark::State& state) {
  auto s = manyTempos();
  auto clock = std::make_shared<StepClock>();
  auto drop = std::make_shared<Drop>();
  MidiSequencer sequencer(s, clock, MidiSequencer::Driving::Manual);
  sequencer.setCommandScheduler(s->tracks()[0], drop);
  for (auto _ : state) {
    // Reset each pass, so the counter reports one playthrough and not the sum of them.
    drop->commands = 0;
    sequencer.play(0);
    while (sequencer.isPlaying()) {
      // Time must advance before service(), or playback would never reach its end and the loop
      // would not finish.
      clock->t += 10'000'000;
      sequencer.service();
    }
  }
  state.counters["commands"] = static_cast<double>(drop->commands);
}
BENCHMARK(BM_ScheduleAllOfManyTempos)->Unit(benchmark::kMillisecond);

void BM_ReadManyTempos(benchmark::State& state) {
  const auto file = manyTempos()->standardMidiFileData();
  for (auto _ : state) {
    std::string error;
    auto s = StandardMidiFile::read(file, &error);
    benchmark::DoNotOptimize(s.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_ReadManyTempos)->Unit(benchmark::kMillisecond);

void BM_ReadStandardMidiFile100kNotes(benchmark::State& state) {
  const auto file = hundredThousandNotes();
  for (auto _ : state) {
    std::string error;
    auto s = StandardMidiFile::read(file, &error);
    if (!s) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(s.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  // A constant matching the loop in hundredThousandNotes(), not a count of what was read; change
  // both together.
  state.counters["notes"] = 100000;
}
BENCHMARK(BM_ReadStandardMidiFile100kNotes)->Unit(benchmark::kMillisecond);

void BM_WriteStandardMidiFile100kNotes(benchmark::State& state) {
  std::string error;
  auto s = StandardMidiFile::read(hundredThousandNotes(), &error);
  for (auto _ : state) benchmark::DoNotOptimize(s->standardMidiFileData().data());
}
BENCHMARK(BM_WriteStandardMidiFile100kNotes)->Unit(benchmark::kMillisecond);

}  // namespace
