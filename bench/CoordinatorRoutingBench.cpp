// The coordinator's routing path per batch, with every stage on: system
// filter, source gate, channel filter, a MIDI-taking effect fed through its
// queue, fixed velocity and transposition, the play permission, the input
// event with a listener, and the instrument's synthesizer queue (drained each
// iteration as a render would, without rendering). In-process MIDI and audio
// back ends.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSLogic.h"
#include "engine/core/QMSPreference.h"
#include "engine/core/QMSProjectInfoController.h"
#include "bench/BenchDocument.h"
#include "engine/QMSAudioManager.h"
#include "engine/QMSAudioUnitComponent.h"
#include "platform/audio/InProcessAudioServices.h"
#include "platform/base/MainQueue.h"
#include "platform/midi/InProcessMidiServices.h"
#include "platform/midikit/MidiDeviceManager.h"
#include "platform/midikit/MidiTime.h"
#include "platform/units/BuiltInComponents.h"
#include "wrenlow/WRLEventCenter.h"

namespace {

using benchsupport::BenchDocument;

// Fills the effect slot so that routing has an effect to feed. Its render leaves buffers and
// events untouched and returns 0, so it adds no sound processing of its own.
class MidiEffect : public units::AudioUnit {
 public:
  MidiEffect() : AudioUnit({units::kTypeMusicEffect, units::fourCC("bmfx"), units::fourCC("test")}, "Bench") {}

 protected:
  std::int32_t render(const units::RenderContext&, const units::FrameMidiEvent*, std::uint32_t) override { return 0; }
};

struct Setup {
  std::shared_ptr<QMSAudioManager> manager;
  std::shared_ptr<BenchDocument> document;
  std::shared_ptr<MidiDevice> device;
  // Serves as the identity under which both listeners are registered; the number it points to is
  // never read.
  std::shared_ptr<int> listener = std::make_shared<int>(0);
  std::uint64_t announced = 0;

  // The order counts: the environment and the in-process back ends come before the engine
  // singletons, and the project is filled in before the manager is told of the document.
  Setup() {
    const auto home = std::filesystem::temp_directory_path() / ("tolvane-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    // By the XDG convention a set variable wins over the default under HOME, so leaving one set
    // could lead back to the user's real folders.
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_MUSIC_DIR", "XDG_CACHE_HOME"}) unsetenv(v);
    auto midi = std::make_shared<midi::InProcessMidiServices>();
    midi::installServices(midi);
    midi->addDevice({"Keys", std::nullopt, std::nullopt, {{"Port", {"Keys In"}, {"Keys Out"}}}});
    auto audio = std::make_shared<audio::InProcessAudioServices>();
    audio->addDevice({.uid = "out", .name = "Out", .modelUid = "", .outputChannels = 2});
    audio->setDefaultOutput("out");
    QMSLogic::shared().InitializeLogic();
    auto* preferences = QMSLogic::shared().qms_preference();
    // Neither value is neutral: batch() sends its note-ons at velocity 64, and the transposition
    // is not 0, so both stages have something to change.
    preferences->wrl_set_key_obj(PREF_NOTE_VELOCITY, 100);
    preferences->wrl_set_key_obj(PREF_NOTE_TRANSPOSE, 1);

    manager = std::make_shared<QMSAudioManager>(audio);
    manager->InitializeAudioManager_buffer_frame_size(48000, 128);
    document = std::make_shared<BenchDocument>();
    // The document owns the project through a shared pointer, so the project gets a weak one back;
    // a strong one would keep both alive for good.
    document->project = std::make_shared<QMSProjectInfoController>(std::weak_ptr<QMSProjectDocument>(document),
                                                                   manager->qms_project_services());
    document->project->qms_load_default();
    // A temporary unit is made just to read its description, so the component and the units it
    // creates carry the same identifiers.
    auto component = std::make_shared<units::FunctionComponent>(
        MidiEffect().description(), "Bench", "Test",
        [](std::int32_t*, std::string*) -> std::unique_ptr<units::AudioUnit> { return std::make_unique<MidiEffect>(); });
    units::ComponentRegistry::shared().add(component);
    auto slot = std::make_shared<QMSAudioNodeInfo>();
    slot->setQms_audio_node(std::make_shared<QMSAudioNode>(std::make_shared<QMSAudioUnitComponent>(component)));
    auto effects = document->project->qms_effects();
    // at(0) replaces an entry and cannot add one, so the list must already have a slot after
    // qms_load_default. The local list is then handed back to the project info.
    effects.at(0) = slot;
    document->project->qms_project_info()->setQms_effects(effects);
    document->project->qms_set_midi_channel_input(1);
    // The callback keeps a pointer to this Setup, which therefore must not move or be copied;
    // setup() holds the one instance on the heap.
    document->center->wl_listen_event_key_block(listener, p_midi_scheduled_input_command,
                                                [this](const WRLEvent&) { ++announced; });
    bool ready = false;
    auto global = QMSLogic::shared().qms_notification_center();
    global->wl_listen_event_key_block(listener, p_audio_engine_initialized, [&](const WRLEvent&) { ready = true; });
    // The listener above has to be in place before this call, or an early announcement would go
    // unheard and the wait would run its full 30 seconds.
    manager->qms_generic_changed_document(document);
    base::MainQueue::shared().runUntil([&] { return ready; }, std::chrono::seconds(30));
    device = MidiDeviceManager::shared().availableDevices().at(0);
    // Nothing renders here: the synthesizer is drained by hand instead of
    // feeding an instrument whose queue no render empties.
    manager->qms_midi_engine()->qms_midi_set_instrument_unit(nullptr);
    manager->qms_midi_engine()->qms_synth()->setSendHook(nullptr);
  }
};

Setup& setup() {
  // Built on the first call and shared by every run of both benchmarks. It is never deleted, so no
  // engine teardown happens among the static destructors at exit.
  static Setup* s = new Setup;
  return *s;
}

MidiCommandList batch(int n) {
  MidiCommandList list;
  for (int i = 0; i < n; ++i) {
    // Dividing by 2 gives a note-on and the note-off after it the same key: i = 0 and 1 give 48, i
    // = 2 and 3 give 49. The remainder keeps keys within 48 to 71, and an even n leaves no note
    // held.
    const auto note = static_cast<std::uint8_t>(48 + (i / 2) % 24);
    // The two pointer types do not convert to each other, so one branch is cast to the base to
    // give the conditional a common type.
    list.push_back(i % 2 ? std::static_pointer_cast<MidiCommand>(std::make_shared<MidiNoteOffCommand>(note, 0, 0))
                         : std::make_shared<MidiNoteOnCommand>(note, 64, 0));
  }
  return list;
}

void drain(Setup& s) {
  // The render time lies well past the present, so commands stamped about now are already due.
  // Frames and rate repeat those the manager was initialized with. Without this the queue would
  // grow with each iteration.
  if (auto synth = s.manager->qms_midi_engine()->qms_synth()) synth->render(MidiCurrentTimeStamp() + 1'000'000'000, 128, 48000);
}

// A device's batch (kind 3) on the main thread.
void BM_RouteDeviceBatch(benchmark::State& state) {
  auto& s = setup();
  // Built once, outside the timed loop. The same command objects go through every iteration, so a
  // stage that changed them in place would feed its result into the next pass.
  const auto commands = batch(static_cast<int>(state.range(0)));
  const auto source = s.device->sources().at(0);
  s.manager->qms_midi_engine()->qms_forget_notes_on();
  for (auto _ : state) {
    s.manager->qmp_manager_midi_global_input_source_commands(s.device, source, commands);
    // Runs inside the timed loop, so the measured time includes emptying the queue.
    drain(s);
  }
  // Counts commands, not batches: 1,000 iterations of 8 commands make 8,000 items.
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // Guards against timing a path that drops everything: the count rises only when an input event
  // reaches the listener.
  if (s.announced == 0) state.SkipWithError("nothing was routed");
}
// Batches of note-on and note-off pairs, so the sounding list stays short.
BENCHMARK(BM_RouteDeviceBatch)->Arg(2)->Arg(8)->Arg(32);

// The virtual destination's batch (kind 4), as its handler passes it on.
void BM_RouteVirtualBatch(benchmark::State& state) {
  auto& s = setup();
  const auto commands = batch(static_cast<int>(state.range(0)));
  auto virtualDevice = s.manager->qms_virtual_device();
  // The batch arrives at a destination of the virtual device, so destinations() is read here where
  // the device benchmark reads sources().
  const auto endpoint = virtualDevice->destinations().at(0);
  s.manager->qms_midi_engine()->qms_forget_notes_on();
  for (auto _ : state) {
    s.manager->qms_manager_midi_virtual_global_input_source_commands(virtualDevice, *endpoint, commands);
    drain(s);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The same even sizes as the device benchmark, so pairs stay whole and the two paths can be
// compared size by size.
BENCHMARK(BM_RouteVirtualBatch)->Arg(2)->Arg(8)->Arg(32);

}  // namespace
