// One refresh of a document window's top bar from its project (every pop-up
// rebuilt and selected, the buttons, tempo, volume and meter), with eight MIDI
// endpoints, eight audio outputs and a hundred units to list; and one note-log
// update naming a chord of the key. Run under xvfb-run or offscreen.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "tests/ui/TopBarTestSupport.h"

namespace {

// The application keeps its settings and logs in a folder of the run's own.
struct OwnFolders {
  OwnFolders() {
    char root[] = "/tmp/tolvane-bench-XXXXXX";
    if (!mkdtemp(root)) return;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
      setenv(name, root, 1);
  }
};

struct Fixture {
  OwnFolders folders;
  topbar::Doubles doubles;
  std::unique_ptr<topbar::Window> window;
  std::vector<std::shared_ptr<MidiDevice>> devices;

  Fixture() {
    auto& c = *doubles.coordinator;
    for (int d = 0; d < 4; ++d) {
      const auto ref = [&](int n) { return static_cast<midi::EndpointRef>(d * 10 + n); };
      midi::DeviceDescription description{static_cast<midi::DeviceRef>(d + 1), "Keyboard " + std::to_string(d), "Maker",
                                          "K", d + 1,
                                          {{"Port", {{ref(1), "In " + std::to_string(d), d * 10 + 1}},
                                            {{ref(2), "Out " + std::to_string(d), d * 10 + 2}}}}};
      devices.push_back(MidiDevice::deviceWithDescription(description));
      for (auto& s : devices.back()->sources()) c.sources.push_back(s);
      for (auto& s : devices.back()->destinations()) c.destinations.push_back(s);
      c.sources.push_back(devices.back()->sources()[0]);
      c.destinations.push_back(devices.back()->destinations()[0]);
    }
    for (int i = 0; i < 8; ++i)
      c.outputs.push_back(std::make_shared<QMSAudioDeviceModel>(
          base::Dict{{"name", "Output " + std::to_string(i)}, {"device_uid", "uid" + std::to_string(i)}, {"och", 8}, {"id", i + 1}}));
    for (int i = 0; i < 100; ++i) {
      auto component = std::make_shared<QMSAudioComponent>(
          QMSAudioComponentDescription{0x61756d75, 0x61616100u + i, 0x54657374, 0, 0}, "Unit " + std::to_string(i),
          "Maker " + std::to_string(i % 10));
      (i < 60 ? c.instruments : c.effects).push_back(component);
    }
    c.graph = true;
    window = std::make_unique<topbar::Window>();
    window->project().qms_set_mode_scale(1);
    window->project().qms_set_mode_scale_note(0);
  }
};

Fixture& fixture() {
  static Fixture* made = new Fixture;
  return *made;
}

void BM_TopBarRefresh(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) f.window->top->qms_data_to_gui();
}
BENCHMARK(BM_TopBarRefresh)->Unit(benchmark::kMicrosecond);

void BM_NoteLogWithAKeyChord(benchmark::State& state) {
  auto& f = fixture();
  f.doubles.coordinator->notes = {60, 64, 67};
  const QMSScheduleCommands batch = topbar::noteOn(67, 90);
  for (auto _ : state) f.window->top->qms_note_log(batch);
}
BENCHMARK(BM_NoteLogWithAKeyChord)->Unit(benchmark::kMicrosecond);

}  // namespace
