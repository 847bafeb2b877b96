// The session recorder's cost: a played batch recorded on the main thread, the
// hand-off a MIDI receive thread pays, and the main thread's share of a save
// (what changed since the last save; the file's bytes are made and written on
// the disk queue).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/TLMIDIRecorder.h"
#include "platform/base/MainQueue.h"
#include "platform/midikit/MidiTime.h"

namespace {

// Host time, and timers that never fire: the benchmark drives the recorder.
class QuietClock final : public TLMIDIRecorderClock {
 public:
  std::uint64_t now() override { return MidiCurrentTimeStamp(); }
  Handle every(double, double, std::function<void()>) override { return std::make_shared<int>(0); }
  Handle after(double, std::function<void()>) override { return std::make_shared<int>(0); }
};

std::string takeFolder() {
  const auto folder = std::filesystem::temp_directory_path() / ("tolvane-recorder-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return folder.string();
}

std::shared_ptr<TLMIDIRecorder> startedRecorder(const std::string& name) {
  auto recorder = std::make_shared<TLMIDIRecorder>(std::make_shared<QuietClock>());
  recorder->tl_start_with_file(takeFolder() + "/" + name + ".midi");
  return recorder;
}

// A chord struck and released: 3 note-ons, then their 3 note-offs.
MidiCommandList chord(int i, bool on) {
  MidiCommandList batch;
  const std::uint64_t now = MidiCurrentTimeStamp();
  for (int n = 0; n < 3; ++n) {
    const auto note = static_cast<std::uint8_t>(36 + (i * 7 + n * 4) % 60);
    if (on) batch.push_back(std::make_shared<MidiNoteOnCommand>(note, 100, 0, now));
    else batch.push_back(std::make_shared<MidiNoteOffCommand>(note, 0, 0, now));
  }
  return batch;
}

// Each batch is made as it is played (three commands, stamped now), as a
// device's input is; that making is part of the time.
void BM_RecordBatchOnTheMainThread(benchmark::State& state) {
  auto recorder = startedRecorder("main");
  int i = 0;
  for (auto _ : state) {
    recorder->tl_record(chord(i / 2, i % 2 == 0));
    ++i;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["notes in take"] = static_cast<double>(recorder->tl_sequence()->tracks()[0]->notes().size());
}
BENCHMARK(BM_RecordBatchOnTheMainThread);

// What the receive thread pays per batch (stamping, copy, hand-off to the main
// queue), timed on that thread; the main thread records them between rounds.
void BM_RecordBatchFromAReceiveThread(benchmark::State& state) {
  auto recorder = startedRecorder("receive");
  constexpr int kBatches = 1000;
  std::vector<MidiCommandList> batches;
  for (int i = 0; i < kBatches; ++i) {
    MidiCommandList b = chord(i, i % 2 == 0);
    for (auto& c : b) c->setTimeStamp(0);  // as an unstamped source sends them
    batches.push_back(std::move(b));
  }
  std::mutex mutex;
  std::condition_variable cv;
  int round = 0, done = 0;
  bool quit = false;
  double seconds = 0;
  std::thread receive([&] {
    std::unique_lock lock(mutex);
    for (int seen = 0;;) {
      cv.wait(lock, [&] { return quit || round > seen; });
      if (quit) return;
      seen = round;
      lock.unlock();
      const auto start = std::chrono::steady_clock::now();
      for (const auto& b : batches) recorder->tl_record(b);
      const auto took = std::chrono::steady_clock::now() - start;
      lock.lock();
      seconds = std::chrono::duration<double>(took).count();
      done = seen;
      cv.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock lock(mutex);
    ++round;
    cv.notify_all();
    cv.wait(lock, [&] { return done == round; });
    state.SetIterationTime(seconds);
    lock.unlock();
    base::MainQueue::shared().runPending();
  }
  {
    std::lock_guard lock(mutex);
    quit = true;
  }
  cv.notify_all();
  receive.join();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBatches);
}
BENCHMARK(BM_RecordBatchFromAReceiveThread)->UseManualTime();

// The main thread's part of a periodic save of a take of `range(0)` notes:
// it should not grow with the take (under 0.1 ms at 100,000 notes).
void BM_SaveBytesOfATake(benchmark::State& state) {
  auto recorder = startedRecorder("save");
  for (int i = 0; i < state.range(0) / 3; ++i) {
    recorder->tl_record(chord(i, true));
    recorder->tl_record(chord(i, false));
  }
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    recorder->tl_wait_until_saved();
    // A change since the last save, so the save writes.
    recorder->tl_record(chord(i, true));
    recorder->tl_record(chord(i++, false));
    state.ResumeTiming();
    recorder->tl_save();
  }
  recorder->tl_wait_until_saved();
  std::filesystem::remove_all(takeFolder());
}
// A fixed count of saves: between two, the disk queue writes the whole take.
BENCHMARK(BM_SaveBytesOfATake)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
