// The keyboard strip in a document window: its layout, playing with the mouse
// (events injected into the scene host as the window system delivers them),
// the events it follows and a lost mouse grab.

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QMouseEvent>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSLogic.h"
#include "engine/core/QMSProjectInfoController.h"
#include "ui/documents/QMSAudioManagerSeam.h"
#include "ui/documents/QMSDocument.h"
#include "ui/documents/QMSDocumentController.h"
#include "engine/QMSAudioManager.h"
#include "engine/QMSAudioManagerQwerty.h"
#include "engine/records/QMSScheduleCommands.h"
#include "platform/app/InProcessKeyMonitor.h"
#include "platform/audio/InProcessAudioServices.h"
#include "platform/midi/InProcessMidiServices.h"
#include "platform/midi/MidiServices.h"
#include "tests/ui/UiShell.h"
#include "tests/ui/UiTestSupport.h"
#include "theory/QMSKeyInfo.h"
#include "ui/QMSNSMainView.h"
#include "ui/QMSNSPianoRollView.h"
#include "ui/QMSPianoRollViewController.h"
#include "ui/vector/TLNVGKey.h"
#include "ui/vector/TLNVGKeyInfo.h"
#include "ui/vector/TLNVGPulse.h"
#include "wrenlow/WRLEventCenter.h"

namespace {

using testsupport::spinUntil;

// Scene points of the keys: below the black keys for white ones.
QPointF whiteKey(int index) { return {index * 20.0 + 10, 565}; }
QPointF letterAbove(int index) { return {index * 20.0 + 10, 505}; }
constexpr int kC3 = 21, kD3 = 22;  // white-key indexes of notes 60 and 62

struct Strip {
  uitest::UiShell& shell = uitest::uiShell();
  app::Document* document = shell.documents().newDocument();
  QMSNSMainView* main = dynamic_cast<QMSNSMainView*>(static_cast<QMSDocument*>(document)->main_view());
  QMSNSPianoRollView* strip = main->my_piano_roll();
  TLNVGView* host = main->my_nvg_view();
  std::shared_ptr<QMSPianoRollViewController> controller = strip->piano_roll_controller();
  std::vector<std::string> sent;
  bool open = true;

  Strip() {
    controller->setQms_command_sink([this](const MidiCommandList& commands, std::int64_t kind) {
      for (const auto& c : commands) {
        std::string text = c->as<MidiNoteOnCommand>() ? "on " : c->as<MidiNoteOffCommand>() ? "off " : "other ";
        text += std::to_string(c->data1()) + " v" + std::to_string(c->data2()) + " ch" +
                std::to_string(c->statusByte() & 0x0F) + " k" + std::to_string(kind);
        if (c->timeStamp() == 0) text += " unstamped";
        sent.push_back(text);
      }
    });
    spinUntil([&] { return host->isVisible() && host->size() == QSize(1080, 580); });
    // The first frame on a display compiles the GL shaders, a second or more
    // on a loaded machine: done here, it stays out of the timed steps.
    if (QGuiApplication::platformName() != "offscreen") spinUntil([&] {
      uitest::drain();
      return host->framesRendered() > 0;
    }, std::chrono::seconds(20));
    activate();
  }
  ~Strip() {
    if (open) shell.documents().closeDocument(document);
  }
  void activate() {
    QApplication::setActiveWindow(host->window());
    spinUntil([&] { return host->window()->isActiveWindow(); });
  }
  void mouse(QEvent::Type type, QPointF scene) {
    const QPointF at = scene * host->uiScale();
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, at, host->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(host, &event);
  }
  void press(QPointF p) { mouse(QEvent::MouseButtonPress, p); }
  void drag(QPointF p) { mouse(QEvent::MouseMove, p); }
  void release(QPointF p) { mouse(QEvent::MouseButtonRelease, p); }

  std::shared_ptr<TLNVGKey> key(std::uint64_t note) const { return strip->find_key_layer_for_note(note); }
  bool lit(std::uint64_t note) const {
    auto k = key(note);
    return k->tl_sel_top(host->tl_media_time() + 1).a > 0;
  }
  std::shared_ptr<WRLEventCenter> center() const { return strip->qms_document_controller()->qms_notification_center(); }
  const std::shared_ptr<QMSProjectInfoController>& project() const {
    return strip->qms_document_controller()->qms_project_info_controller();
  }
  void schedule(std::int64_t kind, MidiCommandList commands) {
    center()->wl_raise_event_key_value(nullptr, p_midi_scheduled_input_command,
                                       QMSScheduleCommands{kind, std::move(commands)});
    uitest::drain();
  }
};

MidiCommandPtr on(int note) { return std::make_shared<MidiNoteOnCommand>(note, 100, 0, 1); }
MidiCommandPtr off(int note) { return std::make_shared<MidiNoteOffCommand>(note, 0, 0, 1); }

TEST(QMSPianoRollTest, NinetyTwoKeysFiftyFourWhiteThenThirtyEightBlackWithTheirLettersAndThreeLights) {
  Strip s;
  const auto& keys = s.strip->my_layers();
  ASSERT_EQ(keys.size(), 92u);
  ASSERT_EQ(s.strip->my_info_layers().size(), 92u);
  EXPECT_EQ(s.strip->piano_layer()->frame(), QRectF(0, 500, 1080, 80));
  EXPECT_EQ(s.controller->qms_piano_keys().front()->qms_note(), 24u);
  EXPECT_EQ(s.controller->qms_piano_keys().back()->qms_note(), 115u);
  EXPECT_EQ(s.controller->qms_piano_roll_view(), s.strip);

  std::uint64_t previous = 0;
  for (int i = 0; i < 54; ++i) {
    SCOPED_TRACE(i);
    const auto& k = keys[i];
    EXPECT_FALSE(k->tl_black());
    EXPECT_GT(k->qms_key_info()->qms_note(), previous);
    previous = k->qms_key_info()->qms_note();
    EXPECT_EQ(k->frame(), QRectF(20.0 * i, 14, 20, 82));
    EXPECT_EQ(k->qms_info_layer(), s.strip->my_info_layers()[i]);
    EXPECT_EQ(k->qms_info_layer()->frame(), QRectF(20.0 * i, 0, 20, 15));
  }
  EXPECT_EQ(keys[53]->frame().x(), 1060);
  EXPECT_EQ(keys[53]->qms_key_info()->qms_note(), 115u);  // G7
  EXPECT_EQ(keys[53]->tl_note_name(), "G7");

  const double firstOctave[] = {15, 35, 75, 95, 115};
  const std::uint64_t firstNotes[] = {25, 27, 30, 32, 34};
  for (int j = 0; j < 38; ++j) {
    SCOPED_TRACE(j);
    const auto& k = keys[54 + j];
    EXPECT_TRUE(k->tl_black());
    EXPECT_EQ(k->frame().x(), 140.0 * (j / 5) + firstOctave[j % 5]);
    EXPECT_EQ(k->frame().size(), QSizeF(10, 40));
    EXPECT_EQ(k->qms_key_info()->qms_note(), 24 + 12 * (j / 5) + (firstNotes[j % 5] - 24));
    EXPECT_EQ(k->qms_info_layer()->frame(), QRectF(k->frame().x(), 0, 10, 15));
  }
  EXPECT_EQ(keys[91]->frame().x(), 140.0 * 7 + 75);  // F#7, the last black key

  // Drawing order: each key then its letter, whites then blacks, then the lights.
  const auto& items = s.strip->piano_layer()->items();
  ASSERT_EQ(items.size(), 92u * 2 + 3);
  EXPECT_EQ(items[0], keys[0]);
  EXPECT_EQ(items[1], s.strip->my_info_layers()[0]);
  EXPECT_EQ(items[108], keys[54]);
  EXPECT_EQ(items[184], s.strip->metronomo_layer());
  EXPECT_EQ(items[185], s.strip->midi_in_layer());
  EXPECT_EQ(items[186], s.strip->midi_out_layer());
  EXPECT_EQ(s.strip->metronomo_layer()->frame(), QRectF(40, 0, 6, 6));
  EXPECT_EQ(s.strip->midi_in_layer()->frame(), QRectF(55, 0, 6, 6));
  EXPECT_EQ(s.strip->midi_out_layer()->frame(), QRectF(70, 0, 6, 6));
  const double now = s.host->tl_media_time();
  EXPECT_FLOAT_EQ(TLNVGAnimValue(now, s.strip->midi_in_layer()->opacity()), 0);
  EXPECT_FLOAT_EQ(TLNVGAnimValue(now, s.strip->midi_out_layer()->opacity()), 0);
  EXPECT_NE(s.strip->my_metronomo_monitor(), nullptr);
}

TEST(QMSPianoRollTest, ADragFromC3ToD3EndsC3BeforeD3StartsAndEachBorderCrossingIsOnePair) {
  Strip s;
  s.press(whiteKey(kC3));
  EXPECT_EQ(s.sent, (std::vector<std::string>{"on 60 v127 ch0 k1"}));
  EXPECT_TRUE(s.lit(60));
  EXPECT_TRUE(s.key(60)->qms_down());
  s.drag(whiteKey(kC3) + QPointF(5, 0));  // still on C3: nothing
  s.drag(whiteKey(kD3));
  s.drag(whiteKey(kC3) + QPointF(9, 0));
  s.drag(whiteKey(kD3) - QPointF(9, 0));
  EXPECT_EQ(s.sent, (std::vector<std::string>{"on 60 v127 ch0 k1", "off 60 v0 ch0 k1", "on 62 v127 ch0 k1",
                                              "off 62 v0 ch0 k1", "on 60 v127 ch0 k1", "off 60 v0 ch0 k1",
                                              "on 62 v127 ch0 k1"}));
  EXPECT_FALSE(s.lit(60));
  EXPECT_TRUE(s.lit(62));
  // Outside the keyboard nothing changes; the held key sounds on until the release.
  s.drag({500, 300});
  EXPECT_EQ(s.sent.size(), 7u);
  s.release({500, 300});
  EXPECT_EQ(s.sent.back(), "off 62 v0 ch0 k1");
  EXPECT_EQ(s.sent.size(), 8u);
  EXPECT_FALSE(s.lit(62));
  EXPECT_FALSE(s.key(62)->qms_down());
}

TEST(QMSPianoRollTest, ThePressOnTheLetterStripPlaysNothingAndADragFromThereOntoAKeyPlaysIt) {
  Strip s;
  s.press(letterAbove(kC3));
  s.drag(letterAbove(kD3));
  EXPECT_TRUE(s.sent.empty());
  EXPECT_EQ(s.strip->last_play_layer_info(), TLNVGKeyboardHit::keyboard());
  s.drag(whiteKey(kD3));
  EXPECT_EQ(s.sent, (std::vector<std::string>{"on 62 v127 ch0 k1"}));
  s.release(whiteKey(kD3));
  EXPECT_EQ(s.sent, (std::vector<std::string>{"on 62 v127 ch0 k1", "off 62 v0 ch0 k1"}));
  // A black key is found over the white keys around it.
  s.sent.clear();
  s.press({435, 530});  // C#3
  s.release({435, 530});
  EXPECT_EQ(s.sent, (std::vector<std::string>{"on 61 v127 ch0 k1", "off 61 v0 ch0 k1"}));
}

TEST(QMSPianoRollTest, AllNotesOffWhileAKeyIsHeldUnlightsItAndTheReleaseStillEndsTheNote) {
  Strip s;
  s.press(whiteKey(kC3));
  s.schedule(3, {on(64)});
  ASSERT_TRUE(s.lit(64));
  QMSLogic::shared().qms_notification_center()->wl_raise_event_key_value(nullptr, p_midi_scheduled_all_note_off);
  uitest::drain();
  EXPECT_FALSE(s.lit(60));
  EXPECT_FALSE(s.lit(64));
  EXPECT_EQ(s.strip->last_play_layer_info(), TLNVGKeyboardHit{});
  EXPECT_TRUE(s.key(60)->qms_down());
  s.release(whiteKey(kC3));
  EXPECT_EQ(s.sent, (std::vector<std::string>{"on 60 v127 ch0 k1", "off 60 v0 ch0 k1"}));
}

TEST(QMSPianoRollTest, AMouseGrabLostMidPressReleasesTheHeldNote) {
  // Ends with the test, while Qt still can close its window.
  uitest::application();
  QWidget other;
  struct Case {
    const char* name;
    std::function<void(Strip&)> lose;
  } cases[] = {
      {"deactivated",
       [&other](Strip& s) {
         other.show();
         QApplication::setActiveWindow(&other);
         spinUntil([&] { return !s.host->window()->isActiveWindow(); });
       }},
      {"hidden", [](Strip& s) { s.host->window()->hide(); }},
      {"closed",
       [](Strip& s) {
         // The window's close ends its document.
         s.open = false;
         s.host->window()->close();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Strip s;
    s.press(whiteKey(kC3));
    s.drag(whiteKey(kD3));
    c.lose(s);
    uitest::drain();
    EXPECT_EQ(s.sent, (std::vector<std::string>{"on 60 v127 ch0 k1", "off 60 v0 ch0 k1", "on 62 v127 ch0 k1",
                                                "off 62 v0 ch0 k1"}));
    if (s.open) {
      EXPECT_FALSE(s.key(62)->qms_down());
      EXPECT_FALSE(s.lit(62));
      // The release that comes after all ends nothing twice.
      s.release(whiteKey(kD3));
      EXPECT_EQ(s.sent.size(), 4u);
    }
  }
}

TEST(QMSPianoRollTest, ScheduledNotesLightTheirKeysByTheirSource) {
  Strip s;
  const double flashed = 1;
  // A MIDI device lights the key only.
  s.schedule(3, {on(64)});
  EXPECT_TRUE(s.lit(64));
  EXPECT_FLOAT_EQ(s.strip->midi_in_layer()->opacity().to, flashed);
  const auto off64 = TLNVGKeyInfo::tl_off_color();
  EXPECT_FLOAT_EQ(s.key(64)->qms_info_layer()->tl_color(s.host->tl_media_time() + 1).r, off64.r);
  s.schedule(3, {off(64)});
  EXPECT_FALSE(s.lit(64));
  // The computer keyboard lights the letter too.
  s.schedule(2, {on(65)});
  EXPECT_TRUE(s.lit(65));
  const TLNVGRGBA letter = s.key(65)->qms_info_layer()->tl_color(s.host->tl_media_time() + 1);
  EXPECT_NE(letter.g, off64.g);
  s.schedule(2, {off(65)});
  EXPECT_FALSE(s.lit(65));
  // The on-screen keyboard's own batches and notes off the keyboard only flash the light.
  s.schedule(1, {on(67)});
  EXPECT_FALSE(s.lit(67));
  s.strip->midi_in_layer()->tl_setOpacity_duration(0, 0);
  s.schedule(4, {on(20), on(120), std::make_shared<MidiControlChangeCommand>(64, 127, 0)});
  EXPECT_FLOAT_EQ(s.strip->midi_in_layer()->opacity().to, flashed);
  for (const auto& key : s.strip->my_layers()) EXPECT_FALSE(s.lit(key->qms_key_info()->qms_note()));
  // Output to a MIDI device flashes the other light, which stays yellow.
  s.center()->wl_raise_event_key_value(nullptr, p_midi_scheduled_output_command, QMSScheduleCommands{3, {on(60)}});
  uitest::drain();
  EXPECT_FLOAT_EQ(s.strip->midi_out_layer()->opacity().to, 1);
  EXPECT_FLOAT_EQ(s.strip->midi_out_layer()->color().b, 0);
  EXPECT_FLOAT_EQ(s.strip->midi_out_layer()->color().g, 1);
  // Half a second later both fade out again.
  EXPECT_TRUE(spinUntil([&] {
    return s.strip->midi_in_layer()->opacity().to == 0 && s.strip->midi_out_layer()->opacity().to == 0;
  }, std::chrono::seconds(15)));
}

TEST(QMSPianoRollTest, TheProjectsKeyMarksItsKeysAndRoot) {
  Strip s;
  s.project()->qms_set_mode_scale(1);
  s.project()->qms_set_mode_scale_note(0);  // C major
  uitest::drain();
  for (const auto& key : s.strip->my_layers()) {
    const auto model = key->qms_key_info();
    SCOPED_TRACE(model->qms_note_name());
    EXPECT_EQ(key->my_in_key(), !key->tl_black());
    EXPECT_EQ(key->my_in_root(), model->qms_normalized_note() == 0);
    EXPECT_EQ(key->qms_info_layer()->my_in_key(), !key->tl_black());
    EXPECT_EQ(key->qms_info_layer()->my_in_root(), model->qms_normalized_note() == 0);
  }
  s.project()->qms_set_mode_scale(0);  // no key
  uitest::drain();
  for (const auto& key : s.strip->my_layers()) {
    EXPECT_FALSE(key->my_in_key());
    EXPECT_FALSE(key->my_in_root());
  }
}

}  // namespace

namespace {

TEST(QMSPianoRollTest, TheTempoLightBlinksOnAndOffBeatsAndATempoChangeRestartsItFromOff) {
  Strip s;
  const auto& light = s.strip->metronomo_layer();
  auto isMagenta = [&] { return light->color().r == 1 && light->color().g == 0 && light->color().b == 1; };
  // Before its first tick the light is a new pulse: solid yellow.
  if (!isMagenta()) {
    EXPECT_FLOAT_EQ(light->opacity().to, 1);
  }
  s.project()->qms_set_tempo_bpm(300);  // a beat every 0.2 s
  const auto timer = s.strip->my_metronomo_monitor();
  ASSERT_NE(timer, nullptr);
  ASSERT_TRUE(spinUntil([&] { return isMagenta() && light->opacity().to == 0; }, std::chrono::seconds(15)));
  EXPECT_NEAR(light->opacity().duration, 0.01, 1e-9);
  EXPECT_EQ(light->opacity().ease, 2);
  ASSERT_TRUE(spinUntil([&] { return light->opacity().to == 1; }, std::chrono::seconds(15)));
  EXPECT_NEAR(light->opacity().duration, 0.2, 1e-9);
  EXPECT_EQ(light->opacity().ease, 1);
  // A new tempo: a new timer whose first tick turns the light off again.
  s.project()->qms_set_tempo_bpm(290);
  ASSERT_TRUE(spinUntil([&] { return s.strip->my_metronomo_monitor() != timer; }));
  EXPECT_TRUE(timer->isCancelled());
  light->tl_setOpacity_duration(1, 0);
  ASSERT_TRUE(spinUntil([&] { return light->opacity().to == 0; }, std::chrono::seconds(15)));
}

}  // namespace

namespace {

// A layout the test chooses: the keys in the places of A and W type "q" and
// "z" (AZERTY), the one of ";" types "m" and the one of "'" types "ù".
std::shared_ptr<app::InProcessKeyMonitor> azerty() {
  auto monitor = std::make_shared<app::InProcessKeyMonitor>();
  for (const auto& key : QMSAudioManagerQwerty::qms_qwerty_keys())
    monitor->setCharacters(key.keyCode, QString(key.name).toLower().toStdString());
  monitor->setCharacters(0, "q");
  monitor->setCharacters(13, "z");
  monitor->setCharacters(41, "m");
  monitor->setCharacters(39, "ù");
  monitor->setCharacters(14, std::nullopt);  // E's place types nothing
  return monitor;
}

class NoPlaying : public QMSAudioManagerQwertyDelegate {
 public:
  void qms_manager_midi_send_direct_commands_source(const MidiCommandList&, std::int64_t) override {}
  bool qms_can_play_qwerty() override { return true; }
};

TEST(QMSPianoRollTest, LettersNameTheComputerKeysInTheUsersLayoutAndFollowTheOctaveAndTheInputMode) {
  uitest::uiShell();
  const auto previous = app::KeyMonitor::shared();
  app::KeyMonitor::install(azerty());
  Strip s;
  s.strip->qms_update_qwerty_letters();
  auto letter = [&](std::uint64_t note) { return s.key(note)->qms_info_layer()->tl_letter().value_or("-"); };
  auto letters = [&](std::uint64_t from, std::uint64_t to) {
    std::string all;
    for (std::uint64_t note = from; note <= to; ++note) all += letter(note) + " ";
    return all;
  };
  // Base 60: an octave and a half from C3, nothing around it.
  EXPECT_EQ(letters(59, 78), "- Q Z S - D F T G Y H U J K O L P M Ù - ");

  // An octave up moves every letter along.
  NoPlaying delegate;
  auto qwerty = std::make_shared<QMSAudioManagerQwerty>(delegate, nullptr);
  qwerty->qms_qwerty_shift_octave(1);
  uitest::drain();
  EXPECT_EQ(letter(60), "-");
  EXPECT_EQ(letter(72), "Q");
  EXPECT_EQ(letter(89), "Ù");

  // Input modes that keep the computer keyboard from playing show no letters.
  for (const auto& [mode, shown] : {std::pair{1, false}, std::pair{2, true}, std::pair{3, false}, std::pair{0, true}}) {
    SCOPED_TRACE(mode);
    s.project()->qms_set_interface_device(mode);
    uitest::drain();
    EXPECT_EQ(letter(72), shown ? "Q" : "-");
  }
  qwerty->qms_qwerty_shift_octave(-1);
  app::KeyMonitor::install(previous);
}

}  // namespace

namespace {

TEST(QMSPianoRollTest, ThroughTheCoordinatorAPlayedKeyIsAnnouncedOnlyWhereTheInputModeLetsTheMousePlay) {
  uitest::uiShell();
  auto services = std::make_shared<audio::InProcessAudioServices>();
  audio::InProcessAudioServices::DeviceLayout speakers;
  speakers.uid = speakers.name = "Speakers";
  speakers.outputChannels = 2;
  services->addDevice(speakers);
  services->setDefaultOutput("Speakers");
  // MIDI in-process too (this machine may have no sequencer).
  midi::installServices(std::make_shared<midi::InProcessMidiServices>());
  auto manager = std::make_shared<QMSAudioManager>(services);
  auto seam = std::make_shared<QMSAudioManagerSeam>(manager);
  seam->InitializeAudioManager_buffer_frame_size(44100, 128);
  const QMSShellSeams before = QMSShellSeams::shared();
  auto seams = before;
  seams.audio = seam;
  QMSShellSeams::install(seams);
  {
    Strip s;
    s.controller->setQms_command_sink([&](const MidiCommandList& commands, std::int64_t kind) {
      manager->qms_manager_midi_send_direct_commands_source(commands, kind);
    });
    auto listener = std::make_shared<int>(0);
    int initialized = 0;
    QMSLogic::shared().qms_notification_center()->wl_listen_event_key_block(
        listener, p_audio_engine_initialized, [&](const WRLEvent&) { ++initialized; });
    std::vector<std::int64_t> announced;
    s.center()->wl_listen_event_key_block(listener, p_midi_scheduled_input_command, [&](const WRLEvent& event) {
      if (const auto* batch = event.wl_bag_as<QMSScheduleCommands>()) announced.push_back(batch->qms_generic_device_type);
    });
    manager->qms_generic_changed_document(s.strip->qms_document_controller());
    ASSERT_TRUE(spinUntil([&] { return initialized >= 1; }, std::chrono::seconds(20)));
    // The window becoming key may bind it once more: wait until set-ups stop.
    for (int seen = -1; seen != initialized;) {
      seen = initialized;
      spinUntil([] { return false; }, std::chrono::milliseconds(500));
      uitest::drain();
    }
    ASSERT_NE(manager->qms_midi_engine(), nullptr);
    s.activate();
    ASSERT_TRUE(s.host->window()->isActiveWindow());

    auto sounding = [&] {
      std::vector<int> notes;
      for (const auto& c : manager->qms_notes_on()) notes.push_back(c->data1());
      return notes;
    };
    s.press(whiteKey(kC3));
    uitest::drain();
    EXPECT_EQ(announced, std::vector<std::int64_t>{1});
    EXPECT_EQ(sounding(), std::vector<int>{60});
    EXPECT_TRUE(s.lit(60));
    EXPECT_FLOAT_EQ(s.strip->midi_in_layer()->opacity().to, 1);
    s.release(whiteKey(kC3));
    uitest::drain();
    EXPECT_EQ(announced, (std::vector<std::int64_t>{1, 1}));
    EXPECT_TRUE(sounding().empty());

    // Computer keyboard only: the key lights under the mouse, but nothing plays
    // or is announced, and the light stays dark.
    s.project()->qms_set_interface_device(2);
    // The coordinator turns every note off after the change; let that pass first.
    spinUntil([] { return false; }, std::chrono::milliseconds(300));
    uitest::drain();
    s.activate();
    s.strip->midi_in_layer()->tl_setOpacity_duration(0, 0);
    s.press(whiteKey(kD3));
    uitest::drain();
    EXPECT_TRUE(s.lit(62));
    EXPECT_EQ(announced.size(), 2u);
    EXPECT_TRUE(sounding().empty());
    EXPECT_FLOAT_EQ(s.strip->midi_in_layer()->opacity().to, 0);
    s.release(whiteKey(kD3));
    uitest::drain();
  }
  // Nothing of the coordinator (engines, timers) may outlive the test.
  uitest::drain();
  manager->qms_generic_stop();
  QMSShellSeams::install(before);
  seam.reset();
  manager.reset();
  uitest::drain();
}

}  // namespace
