// The takes list's scan of a recordings folder of 100 takes: cold (every file
// read and parsed) and cached (a rescan of unchanged files, the recordings
// window's periodic reload; target under 5 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/TLRecordingList.h"
#include "platform/base/MainQueue.h"
#include "platform/midikit/MidiSequence.h"

namespace {

constexpr int kTakes = 100;
constexpr int kNotesPerTake = 2000;  // some ten minutes of playing

// A folder of takes, made once and removed when the benchmark ends.
struct TakesFolder {
  std::string path;
  TakesFolder() {
    char pattern[] = "/tmp/tolvane-takes-bench-XXXXXX";
    path = ::mkdtemp(pattern);
    for (int t = 0; t < kTakes; ++t) {
      MidiSequence sequence;
      sequence.setOverallTempo(120);
      auto track = sequence.addTrack();
      for (int i = 0; i < kNotesPerTake; ++i)
        track->addNote(i * 0.5, {0, static_cast<std::uint8_t>(36 + (i * 7 + t) % 60),
                                 static_cast<std::uint8_t>(1 + i % 127), 64, 0.4});
      std::string error;
      sequence.writeToFile(path + "/session_" + std::to_string(t) + ".midi", &error);
    }
  }
  ~TakesFolder() { std::filesystem::remove_all(path); }
};

const TakesFolder& folder() {
  static TakesFolder made;
  return made;
}

void scan(TLRecordingList& list, benchmark::State& state) {
  list.tl_reload();
  if (!base::MainQueue::shared().runUntil([&] { return !list.reloadPending(); }, std::chrono::seconds(30)))
    state.SkipWithError("the scan did not finish");
  if (list.recordings().size() != kTakes) state.SkipWithError("not every take was listed");
}

void BM_TakesScanCold(benchmark::State& state) {
  std::unique_ptr<TLRecordingList> list;
  for (auto _ : state) {
    // The list's queue thread starts and ends outside the measurement.
    state.PauseTiming();
    list.reset();
    list = std::make_unique<TLRecordingList>(folder().path);
    state.ResumeTiming();
    scan(*list, state);
  }
}
BENCHMARK(BM_TakesScanCold)->Unit(benchmark::kMillisecond);

void BM_TakesRescanCached(benchmark::State& state) {
  TLRecordingList list(folder().path);
  scan(list, state);
  const auto reads = list.readCount();
  for (auto _ : state) scan(list, state);
  if (list.readCount() != reads) state.SkipWithError("a cached rescan read a file");
}
BENCHMARK(BM_TakesRescanCached)->Unit(benchmark::kMillisecond);

}  // namespace
