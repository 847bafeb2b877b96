// Where a controller's notes land in the instrument's buffers while the main
// thread stalls for 200 ms at a time (a sound font loading, a slow drawing).
// Notes come from a keyboard through the scripted ALSA sequencer and the real
// ALSA back end, pass the coordinator's routing on the receive thread and the
// synthesizer's queue, and are placed by a render thread of our own pacing
// 128-frame periods at 48 kHz. Each note's placement (the host time of its
// frame) is compared with the time it reached our port.
//
// Counters: notes placed (and not placed while the run lasted), the spread of placement minus arrival (ms; the
// target is under 0.1: one 48 kHz frame is 0.021), the same without the
// latest 1 %, the worst lateness (ms), and the notes more than 0.1 ms off.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSLogic.h"
#include "engine/core/QMSProjectInfoController.h"
#include "bench/BenchDocument.h"
#include "engine/QMSAudioManager.h"
#include "platform/audio/InProcessAudioServices.h"
#include "platform/base/HostClock.h"
#include "platform/base/MainQueue.h"
#include "platform/base/RealtimeThread.h"
#include "platform/midi/AlsaMidiServices.h"
#include "platform/midikit/MidiDeviceManager.h"
#include "platform/units/AudioUnit.h"
#include "tests/midi/FakeAlsaSequencer.h"
#include "wrenlow/WRLEventCenter.h"

namespace {

constexpr int kNotes = 1000;
constexpr std::uint32_t kFrames = 128;
constexpr double kRate = 48000;
constexpr std::uint64_t kPeriod = static_cast<std::uint64_t>(kFrames * 1e9 / kRate);
constexpr auto kStall = std::chrono::milliseconds(200);

using benchsupport::BenchDocument;

// What the render thread saw of each note-on: the host time of its frame.
struct Placements {
  std::array<std::atomic<std::uint64_t>, kNotes> at{};
  std::atomic<std::uint64_t> windowStart{0};  // of the period being rendered (render thread)
};

void BM_ControllerNotesUnderMainThreadStall(benchmark::State& state) {
  const auto home = std::filesystem::temp_directory_path() / ("tolvane-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_MUSIC_DIR", "XDG_CACHE_HOME"}) unsetenv(v);

  auto fake = std::make_unique<midi::alsa::FakeAlsaSequencer>();
  auto* seq = fake.get();
  seq->plug({20, "Keystation", 1, false, {{0, "Keystation MIDI 1", midi::alsa::FakeAlsaSequencer::kDevicePort}}},
            false);
  std::string error;
  std::shared_ptr<midi::MidiServices> services = midi::makeAlsaMidiServices(std::move(fake), &error);
  if (!services) {
    state.SkipWithError(error.c_str());
    return;
  }
  midi::installServices(services);
  auto audio = std::make_shared<audio::InProcessAudioServices>();
  audio->addDevice({.uid = "out", .name = "Out", .modelUid = "", .outputChannels = 2});
  audio->setDefaultOutput("out");
  QMSLogic::shared().InitializeLogic();

  auto manager = std::make_shared<QMSAudioManager>(audio);
  manager->InitializeAudioManager_buffer_frame_size(kRate, kFrames);
  auto document = std::make_shared<BenchDocument>();
  document->project = std::make_shared<QMSProjectInfoController>(std::weak_ptr<QMSProjectDocument>(document),
                                                                 manager->qms_project_services());
  document->project->qms_load_default();
  bool ready = false;
  auto listener = std::make_shared<int>(0);
  QMSLogic::shared().qms_notification_center()->wl_listen_event_key_block(
      listener, p_audio_engine_initialized, [&](const WRLEvent&) { ready = true; });
  manager->qms_generic_changed_document(document);
  base::MainQueue::shared().runUntil([&] { return ready; }, std::chrono::seconds(30));
  auto synth = manager->qms_midi_engine() ? manager->qms_midi_engine()->qms_synth() : nullptr;
  if (!ready || !synth || !manager->qms_manager_instrument() || audio->outputs().empty()) {
    state.SkipWithError("no instrument to play (is a General MIDI sound font installed?)");
    return;
  }
  auto* output = audio->outputs().back();

  static Placements placements;
  for (auto& a : placements.at) a = 0;
  // The window the synthesizer places this period's notes in, taken just
  // before it does: this notification goes ahead of the synthesizer's.
  auto instrument = manager->qms_audio_engine()->qms_unit(manager->qms_manager_instrument());
  auto window = [](void*, units::AudioUnit::RenderPhase phase, const units::RenderContext& context) {
    if (phase != units::AudioUnit::RenderPhase::PreRender) return;
    const auto period = static_cast<std::uint64_t>(context.frames * 1e9 / context.sampleRate);
    placements.windowStart = context.hostTime - period;
  };
  manager->qms_midi_engine()->qms_midi_set_instrument_unit(nullptr);
  instrument->addRenderNotify(+window, nullptr);
  manager->qms_midi_engine()->qms_midi_set_instrument_unit(instrument);
  // Set before the first render: the note's number and velocity name it.
  synth->setSendHook([](std::uint8_t status, std::uint8_t d1, std::uint8_t d2, std::uint32_t frame) {
    if ((status & 0xF0) != 0x90 || d2 == 0) return true;
    const int i = (d2 - 1) * 128 + d1;
    if (i < kNotes)
      placements.at[i] = placements.windowStart.load() + static_cast<std::uint64_t>(frame * 1e9 / kRate);
    return true;
  });

  for (auto _ : state) {
    std::array<std::uint64_t, kNotes> arrived{};
    std::atomic<bool> done{false};
    std::thread render([&] {
      // As a sound card's thread would be; and the keyboard below is as
      // punctual as the kernel, so neither adds its own lateness.
      base::promoteCurrentThreadToRealtime("bench render", 70);
      const std::uint64_t t0 = base::hostTimeNow();
      for (std::uint64_t p = 1; !done; ++p) {
        const std::uint64_t end = t0 + p * kPeriod;
        while (base::hostTimeNow() < end) std::this_thread::sleep_for(std::chrono::microseconds(100));
        output->renderPeriod(end);
      }
    });
    std::thread player([&] {
      base::promoteCurrentThreadToRealtime("bench keyboard", 50);
      while (!placements.windowStart) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::mt19937 random(7);
      std::uniform_int_distribution<int> gap(1000, 5000);  // µs: never in step with the periods
      for (int i = 0; i < kNotes; ++i) {
        midi::alsa::SeqEvent on;
        on.type = midi::alsa::SeqEventType::NoteOn;
        on.note = static_cast<std::uint8_t>(i % 128);
        on.velocity = static_cast<std::uint8_t>(1 + i / 128);
        arrived[i] = base::hostTimeNow();
        seq->play({20, 0}, on);
        std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
        midi::alsa::SeqEvent off = on;
        off.type = midi::alsa::SeqEventType::NoteOff;
        off.velocity = 0;
        seq->play({20, 0}, off);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the last notes' periods
      done = true;
    });
    // The stall: the main thread is busy but for a moment every 200 ms.
    while (!done) {
      std::this_thread::sleep_for(kStall);
      base::MainQueue::shared().runPending();
    }
    player.join();
    render.join();

    std::vector<std::int64_t> errors;
    for (int i = 0; i < kNotes; ++i)
      if (placements.at[i])
        errors.push_back(static_cast<std::int64_t>(placements.at[i]) - static_cast<std::int64_t>(arrived[i]));
    std::sort(errors.begin(), errors.end());
    const auto placed = static_cast<int>(errors.size());
    const auto off = std::count_if(errors.begin(), errors.end(), [](auto e) { return std::abs(e) > 100'000; });
    state.counters["notes_placed"] = placed;
    if (placed) {
      state.counters["spread_ms"] = (errors.back() - errors.front()) / 1e6;
      // Without the few notes a loaded machine delays (one in a hundred).
      state.counters["spread_p99_ms"] = (errors[placed * 99 / 100 - 1] - errors.front()) / 1e6;
      state.counters["worst_late_ms"] = errors.back() / 1e6;
    }
    state.counters["notes_off_by_0.1ms"] = static_cast<double>(off);
    state.counters["notes_unplaced"] = kNotes - placed;
  }
  instrument->removeRenderNotify(+window, nullptr);
  base::MainQueue::shared().runPending();
  if (auto engine = manager->qms_audio_engine()) engine->qms_clean_graph();
}
BENCHMARK(BM_ControllerNotesUnderMainThreadStall)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
