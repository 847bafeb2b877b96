// The chord label of a document window driven by real MIDI: a keyboard on the
// in-process MIDI back end plays through the run's coordinator, which binds
// the window's document, and the top bar names what sounds.

#include <gtest/gtest.h>

#include <QApplication>

#include "engine/core/QMSLogic.h"
#include "ui/documents/QMSAudioManagerSeam.h"
#include "engine/QMSAudioManager.h"
#include "platform/audio/InProcessAudioServices.h"
#include "platform/base/HostClock.h"
#include "platform/midi/InProcessMidiServices.h"
#include "tests/ui/TopBarTestSupport.h"
#include "ui/QMSTopBarAudioManager.h"
#include "theory/QMSChordController.h"
#include "ui/vector/TLNVGMeter.h"
#include "ui/vector/TLNVGOverlayLabel.h"

namespace {

using namespace std::chrono_literals;

TEST(TopBarLiveTest, TheChordLabelNamesWhatAKeyboardPlaysThroughTheCoordinator) {
  auto midi = std::make_shared<midi::InProcessMidiServices>();
  const auto keys = midi->addDevice({"Keys", "Maker", "K1", {{"Port", {"Keys Out"}, {}}}});
  midi::installServices(midi);
  auto audio = std::make_shared<audio::InProcessAudioServices>();
  audio->addDevice({.uid = "test:out", .name = "Test Out", .modelUid = "", .outputChannels = 2});
  audio->setDefaultOutput("test:out");
  audio::installServices(audio);
  auto seam = std::make_shared<QMSAudioManagerSeam>();
  uitest::uiShellSeams().audio = seam;  // for a shell made now
  // A shell an earlier test of this process made has another coordinator: this
  // one is put in its place as the start-up does, and taken out again at the end.
  uitest::uiShell();
  const QMSShellSeams saved = QMSShellSeams::shared();
  QMSShellSeams seams = saved;
  seams.audio = seam;
  QMSShellSeams::install(seams);
  seam->InitializeAudioManager_buffer_frame_size(44100, 128);
  QMSTopBarCoordinator::install(std::make_shared<QMSTopBarAudioManager>(seam->manager()));

  auto window = std::make_unique<topbar::Window>();
  auto& w = *window;
  // The run's coordinator, as the top bar reaches it.
  auto& manager = QMSTopBarCoordinator::shared();
  w.host->window()->activateWindow();
  ASSERT_TRUE(testsupport::spinUntil([&] { return manager.qms_manager_volume_output().has_value(); }, 60s))
      << "the window's document was never bound to a running graph";
  ASSERT_TRUE(testsupport::spinUntil([&] { return midi->isConnected(keys.entities[0].sources[0].ref); }, 15s));
  const midi::EndpointRef source = keys.entities[0].sources[0].ref;
  auto& project = w.project();

  // Plays the notes as one packet (note-ons), then waits for the label to settle.
  auto play = [&](std::vector<int> notes, bool on) {
    midi::Packet packet;
    for (int n : notes) packet.bytes.insert(packet.bytes.end(), {std::uint8_t(on ? 0x90 : 0x80), std::uint8_t(n), 100});
    const QString before = w.top->logLabel->text();
    midi->pushToSource(source, {packet});
    testsupport::spinUntil([&] { return manager.qms_notes_on().size() == (on ? notes.size() : 0); }, 10s);
    w.settle();
    testsupport::spinUntil([&] { return w.top->logLabel->text() != before; }, 5s);
    w.settle();
  };
  const QColor orange = QColor::fromRgbF(1, 0.5, 0), white(Qt::white), black(Qt::black);
  auto keyChord = [&](std::vector<std::int64_t> classes) {
    return project.qms_scale_model()->qms_detect_chord_scale(classes)->qms_chord_full_name_plus_notes();
  };
  auto named = [](std::vector<std::int64_t> notes) {
    return QMSLogic::shared().qms_chord()->qms_chord_for_note_sequence(notes)->qms_chord_name();
  };
  struct Case {
    bool cMajor;
    std::vector<int> notes;
    std::function<std::string()> text;
    QColor colour;
  } cases[] = {
      {true, {60}, [] { return std::string("C D E F G A B"); }, black},
      {true, {60, 64, 67}, [&] { return keyChord({0, 4, 7}); }, orange},
      {true, {60, 64, 68}, [&] { return named({60, 64, 68}); }, white},
      {true, {48, 60, 64, 67, 72}, [&] { return keyChord({0, 4, 7}); }, orange},  // octave doubles
      {false, {60}, [] { return std::string("Chord Detection"); }, black},
      {false, {60, 64, 67}, [&] { return named({60, 64, 67}); }, white},
      {false, {60, 64, 68}, [&] { return named({60, 64, 68}); }, white},
  };
  for (const auto& c : cases) {
    project.qms_set_mode_scale(c.cMajor ? 1 : 0);
    project.qms_set_mode_scale_note(c.cMajor ? 0 : -1);
    w.settle();
    play(c.notes, true);
    EXPECT_EQ(w.top->ChordLabel->text().toStdString(), c.text()) << c.notes.size() << " notes";
    EXPECT_EQ(w.top->tl_chord_color(), c.colour) << c.text();
    play(c.notes, false);
  }
  EXPECT_EQ(w.top->logLabel->text().left(8), "Note Off");
  // Two notes of the key that form no chord of the key: the dictionary names
  // every pair of notes, so the coordinator's name shows, in white.
  project.qms_set_mode_scale(1);
  project.qms_set_mode_scale_note(0);
  w.settle();
  play({60, 62}, true);
  EXPECT_EQ(w.top->ChordLabel->text().toStdString(), named({60, 62}));
  EXPECT_EQ(w.top->tl_chord_color(), white);
  play({60, 62}, false);

  // The output meter hangs on the graph's output mixer and shows what sounds.
  w.top->qms_data_to_gui();
  ASSERT_NE(w.top->meter_view_output->qms_registered_mixer(), nullptr);
  play({60, 64, 67}, true);
  auto* out = audio->outputs().back();
  const std::uint64_t t0 = base::hostTimeNow();
  int period = 0;
  EXPECT_TRUE(testsupport::spinUntil(
      [&] {
        out->renderPeriod(t0 + std::uint64_t(period++) * 2'666'667);
        return w.top->meter_view_output->current_avg_left_norm() > 0.01;
      },
      5s))
      << "no level reached the meter";
  play({60, 64, 67}, false);

  // The graph and its meter timer end before the process does.
  window.reset();
  QMSAudioManager::shared().qms_generic_stop();
  if (auto engine = QMSAudioManager::shared().qms_audio_engine()) engine->qms_clean_graph();
  QMSTopBarCoordinator::install(nullptr);
  QMSShellSeams::install(saved);
}

}  // namespace
