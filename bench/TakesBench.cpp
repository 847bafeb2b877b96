// The takes list's scan of a recordings folder of 100 and of 1,000 takes: cold
// (every file read and parsed) and cached (a rescan of unchanged files, the
// recordings window's periodic reload; target under 5 ms for 1,000 takes),
// each until the list is delivered on the main thread. The CPU column is the
// whole process's (the scan runs on the list's queue), which a loaded machine
// leaves as it is where it stretches the wall time.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/TLRecordingList.h"
#include "platform/base/MainQueue.h"
#include "platform/midikit/MidiSequence.h"

namespace {

constexpr int kNotesPerTake = 2000;  // some ten minutes of playing

// A folder of takes, made once and removed when the benchmark ends.
struct TakesFolder {
  std::string path;
  explicit TakesFolder(int takes) {
    char pattern[] = "/tmp/tolvane-takes-bench-XXXXXX";
    path = ::mkdtemp(pattern);
    for (int t = 0; t < takes; ++t) {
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

const TakesFolder& folder(int takes) {
  static TakesFolder hundred(100), thousand(1000);
  return takes == 100 ? hundred : thousand;
}

void scan(TLRecordingList& list, benchmark::State& state) {
  list.tl_reload();
  if (!base::MainQueue::shared().runUntil([&] { return !list.reloadPending(); }, std::chrono::seconds(30)))
    state.SkipWithError("the scan did not finish");
  if (list.recordings().size() != static_cast<std::size_t>(state.range(0)))
    state.SkipWithError("not every take was listed");
}

void BM_TakesScanCold(benchmark::State& state) {
  std::unique_ptr<TLRecordingList> list;
  for (auto _ : state) {
    // The list's queue thread starts and ends outside the measurement.
    state.PauseTiming();
    list.reset();
    list = std::make_unique<TLRecordingList>(folder(int(state.range(0))).path);
    state.ResumeTiming();
    scan(*list, state);
  }
}
BENCHMARK(BM_TakesScanCold)->Arg(100)->Arg(1000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_TakesRescanCached(benchmark::State& state) {
  TLRecordingList list(folder(int(state.range(0))).path);
  scan(list, state);
  const auto reads = list.readCount();
  for (auto _ : state) scan(list, state);
  if (list.readCount() != reads) state.SkipWithError("a cached rescan read a file");
}
BENCHMARK(BM_TakesRescanCached)->Arg(100)->Arg(1000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The floor of a cached rescan: listing the folder and reading each file's
// size and date, nothing else.
void BM_ListAndStatTheFolder(benchmark::State& state) {
  const std::string& path = folder(int(state.range(0))).path;
  for (auto _ : state) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return state.SkipWithError("no folder");
    std::size_t files = 0;
    while (const dirent* item = ::readdir(dir)) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) ++files;
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(files);
  }
}
BENCHMARK(BM_ListAndStatTheFolder)->Arg(100)->Arg(1000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
