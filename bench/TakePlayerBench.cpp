// The take player's start and stop against the size of the take: takes of
// 1,000 to 65,534 tracks of one note each (with the tempo track, the most a
// file holds),
// and one track of 2,048 notes struck at once. Start is from the request to
// the take playing: the read, the checks and the first hand-over; stop is
// taken while the sequencer's thread hands the first notes over, and
// includes the release of every sounding note. Both should grow in
// proportion to the take, never with its square. main_stall_ms is the
// longest the main thread was kept busy while a take started (the read and
// parse run off it), for the median start (main_stall_max_ms: the worst):
// a few milliseconds whatever the take's size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/TLRecordingPlayer.h"
#include "platform/base/MainQueue.h"
#include "platform/midikit/MidiSequence.h"

namespace {

struct CountingSink : TLRecordingPlaybackSink {
  void qms_manager_midi_playback_commands(const MidiCommandList& commands) override { count += commands.size(); }
  std::atomic<std::size_t> count{0};
};

// A take written once per shape into a folder removed at exit.
std::string takeOf(int tracks, int notesPerTrack) {
  static const std::string folder = [] {
    char pattern[] = "/tmp/tolvane-player-bench-XXXXXX";
    std::string path = ::mkdtemp(pattern);
    std::atexit([] { std::filesystem::remove_all(folder); });
    return path;
  }();
  const std::string path = folder + "/take_" + std::to_string(tracks) + "_" + std::to_string(notesPerTrack) + ".midi";
  if (std::filesystem::exists(path)) return path;
  MidiSequence sequence;
  sequence.setOverallTempo(120);
  for (int t = 0; t < tracks; ++t) {
    auto track = sequence.addTrack();
    for (int n = 0; n < notesPerTrack; ++n) {
      const int i = t * notesPerTrack + n;
      // Spread so that no look-ahead holds more than the player takes at once.
      const double beat = notesPerTrack > 1 ? 0.0 : i * 0.4 / 2048;
      track->addNote(beat, {static_cast<std::uint8_t>(i % 16), static_cast<std::uint8_t>(i / 16 % 128), 100, 0, 1});
    }
  }
  std::string error;
  if (!sequence.writeToFile(path, &error)) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
    std::abort();
  }
  return path;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void run(benchmark::State& state, int tracks, int notesPerTrack) {
  const std::string path = takeOf(tracks, notesPerTrack);
  auto player = TLRecordingPlayer::make(TLRecordingPlayerServices::host());
  auto sink = std::make_shared<CountingSink>();
  player->tl_set_sink(sink);
  auto& main = base::MainQueue::shared();
  double stopSeconds = 0;
  std::vector<double> stalls;  // the longest of each start
  for (auto _ : state) {
    double longestStall = 0;
    bool ended = false, played = false;
    WRLError error;
    const auto asked = Clock::now();
    player->tl_play_error(path, "take.midi", [&](bool ok, const WRLError& e) {
      ended = true;
      played = ok;
      error = e;
    });
    longestStall = std::max(longestStall, secondsSince(asked));
    // Until the take starts, the main thread runs what reaches it, each
    // stretch of work timed: the longest is how long the window would freeze.
    while (!ended) {
      const auto before = Clock::now();
      if (main.runPending() > 0) longestStall = std::max(longestStall, secondsSince(before));
      else std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (!played) {
      state.SkipWithError(error.message.c_str());
      break;
    }
    stalls.push_back(longestStall);
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto before = Clock::now();
    player->tl_stop();
    stopSeconds += secondsSince(before);
    state.ResumeTiming();
  }
  // The median start's and the worst start's longest stall: on a loaded
  // machine the worst also holds the times the thread was not scheduled.
  std::sort(stalls.begin(), stalls.end());
  if (!stalls.empty()) {
    state.counters["main_stall_ms"] = benchmark::Counter(stalls[stalls.size() / 2] * 1e3);
    state.counters["main_stall_max_ms"] = benchmark::Counter(stalls.back() * 1e3);
  }
  state.counters["stop_ms"] = benchmark::Counter(stopSeconds * 1e3 / std::max<double>(1, state.iterations()));
  state.counters["tracks"] = tracks;
}

void BM_StartOneNoteTracks(benchmark::State& state) { run(state, static_cast<int>(state.range(0)), 1); }
BENCHMARK(BM_StartOneNoteTracks)->Arg(1000)->Arg(8000)->Arg(65534)->Unit(benchmark::kMillisecond);

void BM_StartAChordOfEveryKey(benchmark::State& state) { run(state, 1, 2048); }
BENCHMARK(BM_StartAChordOfEveryKey)->Unit(benchmark::kMillisecond);

}  // namespace
