// The top bar in a real document window: every row at its frame and text,
// tempo by buttons, tap and drag, the recordings actions, the refresh from the
// project and the note log with its chord label.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSLogic.h"
#include "engine/records/QMSAudioDeviceInfo.h"
#include "engine/records/QMSAudioNodeInfo.h"
#include "engine/records/QMSScheduleCommands.h"
#include "platform/midikit/MidiCommand.h"
#include "tests/ui/TopBarTestSupport.h"
#include "ui/QMNSSlidingTextField.h"
#include "tests/ui/TimelineTestSupport.h"
#include "ui/vector/TLNVGBeatLights.h"
#include "ui/vector/TLNVGMeter.h"
#include "ui/vector/TLNVGOverlayLabel.h"
#include "ui/vector/TLNVGPopupButton.h"
#include "ui/vector/TLNVGSimpleButton.h"
#include "ui/vector/TLNVGSlider.h"
#include "ui/vector/TLNVGTimeline.h"
#include "ui/vector/TLNVGTopBackground.h"
#include "wrenlow/WRLEventCenter.h"

namespace {

using topbar::Doubles;
using topbar::Window;

// Turns a widget into one comparable line: kind, frame, then the title for push and on/off buttons
// and "hidden" when it applies. The casts are tried in order and the first match wins, so a new
// type derived from one already tested needs its branch above its base. A type without a branch
// comes out as "widget".
std::string describeWidget(const TLNVGWidget& w) {
  const QRectF f = w.frame();
  std::string kind = "widget", text;
  if (auto* b = dynamic_cast<const TLNVGSimpleButton*>(&w)) {
    kind = b->wrl_button_type() == 4 ? "on/off" : "push";
    text = b->title();
  } else if (dynamic_cast<const TLNVGPopupButton*>(&w)) {
    kind = "pop-up";
  } else if (dynamic_cast<const TLNVGSlider*>(&w)) {
    kind = "slider";
  } else if (dynamic_cast<const TLNVGMeter*>(&w)) {
    kind = "meter";
  } else if (dynamic_cast<const TLNVGBeatLights*>(&w)) {
    kind = "beat-lights";
  } else if (dynamic_cast<const TLNVGTimeline*>(&w)) {
    kind = "timeline";
  }
  // %g drops trailing zeros, so a width of 80.0 prints as 80 and the expected rows can use plain
  // integers. snprintf cuts a line that would overflow the buffer, so a very long title would be
  // compared in shortened form.
  char line[160];
  std::snprintf(line, sizeof line, "%s %g,%g,%g,%g%s%s%s", kind.c_str(), f.x(), f.y(), f.width(), f.height(),
                text.empty() ? "" : " ", text.c_str(), w.isHidden() ? " hidden" : "");
  return line;
}

// Describes a Qt view laid over the scene by its design frame and font, not by the scaled
// geometry, so the result does not change with the UI scale. The colour comes from a different
// palette role for each kind: WindowText for a label, Text for an edit field. A view of another
// kind keeps an invalid colour and reads "other".
std::string describeOverlay(const TLNVGOverlay& o) {
  const QRectF f = o.baseFrame;
  QString text;
  QColor colour;
  if (auto* label = qobject_cast<QLabel*>(o.view)) {
    text = label->text();
    colour = label->palette().color(QPalette::WindowText);
  } else if (auto* field = qobject_cast<QLineEdit*>(o.view)) {
    text = "field " + field->text();
    colour = field->palette().color(QPalette::Text);
  }
  char line[200];
  // isHidden() reports a view that was itself hidden, while isVisible() would also be false
  // whenever an ancestor is not shown. The row therefore records the top bar's own choice and not
  // the state of the window.
  std::snprintf(line, sizeof line, "%g,%g,%g,%g \"%s\" %dpx %s%s", f.x(), f.y(), f.width(), f.height(),
                text.toStdString().c_str(), o.baseFont.pixelSize(), colour == Qt::white ? "white" : colour == Qt::black ? "black" : "other",
                o.view->isHidden() ? " hidden" : "");
  return line;
}

TEST(QMSNSTopViewTest, EveryRowOfTheTopBarStandsAtItsFrameWithItsText) {
  Doubles doubles;
  Window w;
  ASSERT_TRUE(w.top->tl_top_widget);
  EXPECT_EQ(w.top->tl_top_widget->frame(), QRectF(0, 0, 1080, 500));
  EXPECT_EQ(w.top->tl_top_widget->parent(), w.host->root().get());

  std::vector<std::string> widgets;
  // The order of the children counts as much as their content, since the whole list is compared at
  // once: inserting, removing or moving one row fails the comparison. The metronome test also
  // relies on this order when it takes the first child as the Panic button.
  for (const auto& child : w.top->tl_top_widget->children()) widgets.push_back(describeWidget(*child));
  const std::vector<std::string> expectedWidgets = {
      "push 960,82,80,30 Panic",
      "pop-up 33,84,180,30",
      "pop-up 233,84,80,30",
      "pop-up 333,84,70,30",
      "pop-up 533,84,70,30",
      "pop-up 603,84,70,30",
      "on/off 214,28,100,28 Metronome",
      "beat-lights 320,28,72,28",
      "pop-up 396,28,58,28",
      "push 460,28,28,28 \u2212",
      "push 492,28,28,28 +",
      "push 524,28,46,28 Tap",
      "slider 628,28,84,28",
      "pop-up 33,205,180,30",
      "push 220,205,80,30 View",  // the new project's General MIDI slot holds its node
      "pop-up 332,205,70,30 hidden",
      "pop-up 753,185,190,30",
      "meter 763,228,174,4",
      "on/off 960,215,80,30 Mute",
      "slider 760,215,180,30",
      "push 760,252,170,30 Recorded MIDI Files ..",
      "push 936,252,104,30 Recordings ..",
      "timeline 760,290,280,62 hidden",  // nothing played yet
      "pop-up 33,325,180,30",
      "push 220,325,80,30 View hidden",
      "on/off 310,325,30,30 B hidden",
      "pop-up 33,357,180,30",
      "push 220,357,80,30 View hidden",
      "on/off 310,357,30,30 B hidden",
      "pop-up 33,389,180,30",
      "push 220,389,80,30 View hidden",
      "on/off 310,389,30,30 B hidden",
      "pop-up 33,421,180,30",
      "push 220,421,80,30 View hidden",
      "on/off 310,421,30,30 B hidden",
  };
  EXPECT_EQ(widgets, expectedWidgets);

  // Only overlays parented directly to this host are listed. An entry whose view is null is
  // skipped before the parent is read from it.
  std::vector<std::string> overlays;
  for (const auto& o : w.host->overlays())
    if (o.view && o.view->parentWidget() == w.host) overlays.push_back(describeOverlay(o));
  const std::vector<std::string> expectedOverlays = {
      "760,10,300,60 \"Tolvane\" 35px white",
      "760,62,200,30 \"\" 15px black",
      "760,82,200,30 \"Chord Detection\" 15px black",
      "40,23,400,40 \"Midi Input\" 28px white",
      "40,60,100,30 \"Device\" 15px black",
      "240,60,100,30 \"Midi\" 15px black",
      "340,60,120,30 \"Channel\" 15px black",
      "460,60,60,30 \"Tempo\" 15px black",
      "460,85,60,30 \"field 120\" 15px white",
      "540,60,50,30 \"Key\" 15px black",
      "610,60,100,30 \"Mode\" 15px black",
      "586,27,44,28 \"Click\" 15px black",
      "40,133,400,60 \"Instrument\" 28px white",
      "40,180,220,30 \"Midi Out or Instrument\" 15px black",
      "339,180,120,30 \"Channel\" 15px black hidden",
      "760,133,400,60 \"Audio Out\" 28px white",
      "40,253,400,60 \"Inserts\" 28px white",
  };
  EXPECT_EQ(overlays, expectedOverlays);
  // The design face, one pixel per point at scale 1 and laid out at the view's scale.
  EXPECT_EQ(w.top->ChordLabel->font().pixelSize(), 15);
  // The real geometry of the label, which at scale 1 equals its design frame in the list above.
  // The overlay rows alone would not show that the layout was ever applied to the widget.
  EXPECT_EQ(w.top->ChordLabel->geometry(), QRect(760, 82, 200, 30));
  EXPECT_EQ(doubles.status->shown, "Chord Detection");
  // The click slider starts at the metronome's volume.
  EXPECT_DOUBLE_EQ(w.top->tl_click_volume->wrl_sliderValue(), 0.25);
}

// At scale 0.5 the frame 760,82,200,30 becomes 380,41,100,15, and the 15 px font, 7.5 px exactly,
// rounds to 8. Going back to 1.0 must give 15 again. Scaling the current font instead of the base
// one would give 8 * 2 = 16, so this catches rounding errors that build up over repeated scale
// changes.
TEST(QMSNSTopViewTest, HalfScaleHalvesEveryOverlayAndItsFont) {
  Doubles doubles;
  Window w;
  w.host->tl_applyUIScale(0.5);
  EXPECT_EQ(w.top->ChordLabel->geometry(), QRect(380, 41, 100, 15));
  EXPECT_EQ(w.top->ChordLabel->font().pixelSize(), 8);
  EXPECT_EQ(w.top->logLabel->geometry(), QRect(380, 31, 100, 15));
  w.host->tl_applyUIScale(1.0);
  EXPECT_EQ(w.top->ChordLabel->font().pixelSize(), 15);
}

TEST(QMSNSTopViewTest, TempoStepsTapAndSetTempoRoundClampAndActOnTheWindowsOwnProject) {
  Doubles doubles;
  Window w;
  auto& project = w.project();
  // Finds a button by its exact title among the direct children. The minus button is titled with
  // U+2212 and not with an ASCII hyphen. A missing title throws, which fails the test at once
  // instead of handing back a reference to nothing.
  const auto buttonTitled = [&](const std::string& title) -> TLNVGSimpleButton& {
    for (const auto& child : w.top->tl_top_widget->children())
      if (auto* b = dynamic_cast<TLNVGSimpleButton*>(child.get()); b && b->title() == title) return *b;
    throw std::runtime_error("no button " + title);
  };
  // The metronome still follows another document's tempo: the steps start from this one's.
  doubles.metronome->tempo = 90;
  // Each row gives the tempo before the click, the button and the tempo stored after it. From
  // 119.5, plus stores 121 and minus stores 119, so a step always lands on a whole number. At 300
  // and 20 the step is clamped and the tempo stays put. With the metronome at 90, a step taken
  // from it would store 91 or 89 and fail every row.
  struct Case {
    double start;
    const char* button;
    double stored;
  } cases[] = {{119.5, "+", 121}, {119.5, "\u2212", 119}, {300, "+", 300}, {20, "\u2212", 20}, {120, "+", 121}};
  for (const auto& c : cases) {
    project.qms_set_tempo_bpm(c.start);
    w.click(buttonTitled(c.button));
    EXPECT_EQ(project.qms_tempo_bpm(), c.stored) << c.start << " " << c.button;
    // Looks at the latest tempo the coordinator received and not at how many it got, so a repeated
    // announcement of the same value passes.
    EXPECT_EQ(doubles.coordinator->tempos.back(), c.stored);
    EXPECT_EQ(w.top->pop_tempo_btn->text().toStdString(), QString::number(c.stored).toStdString());
  }

  // Tap: nothing for a 0 answer, else the tempo it implies.
  project.qms_set_tempo_bpm(120);
  doubles.metronome->tapAnswer = 0;
  w.click(buttonTitled("Tap"));
  EXPECT_EQ(project.qms_tempo_bpm(), 120);
  doubles.metronome->tapAnswer = 97;
  w.click(buttonTitled("Tap"));
  EXPECT_EQ(project.qms_tempo_bpm(), 97);

  // tl_set_tempo clamps to 20..300 and rounds halves up, so 99.5 becomes 100. The negative value
  // shows that its sign is kept: -99.5 ends at the lower limit and is not treated as 99.5.
  for (auto [given, stored] : {std::pair{400.0, 300.0}, {10.0, 20.0}, {99.5, 100.0}, {-99.5, 20.0}}) {
    w.top->tl_set_tempo(given);
    EXPECT_EQ(project.qms_tempo_bpm(), stored) << given;
  }
  // Writing to the project directly skips the rounding in tl_set_tempo, so a fractional tempo can
  // be stored. The refresh must show it as it is and not as a whole number.
  project.qms_set_tempo_bpm(120.5);
  w.top->qms_data_to_gui();
  EXPECT_EQ(w.top->pop_tempo_btn->text(), "120.5");
}

TEST(QMSNSTopViewTest, DraggingTheTempoFieldStepsOncePerFiveUnitsAndReleasingForgetsTheDrag) {
  Doubles doubles;
  Window w;
  auto& project = w.project();
  project.qms_set_tempo_bpm(100);
  QMNSSlidingTextField* field = w.top->pop_tempo_btn;
  const QPoint start(30, 20);
  QTest::mousePress(field, Qt::LeftButton, Qt::NoModifier, start);
  // Up the screen is negative y, and moving up raises the tempo. The 2 units left over from these
  // 12 are carried on: the next move adds 3, which completes the third step at 15 units.
  QTest::mouseMove(field, start - QPoint(0, 12));
  EXPECT_EQ(project.qms_tempo_bpm(), 102);  // 12 units: two steps, 2 pending
  QTest::mouseMove(field, start - QPoint(0, 15));
  EXPECT_EQ(project.qms_tempo_bpm(), 103);
  EXPECT_EQ(field->text(), "103");
  QTest::mouseRelease(field, Qt::LeftButton, Qt::NoModifier, start - QPoint(0, 15));

  // A new drag starts from nothing: 4 units down change nothing, 5 lower by one.
  QTest::mousePress(field, Qt::LeftButton, Qt::NoModifier, start);
  // If the earlier drag were remembered, the distance would be counted from 15 units above the
  // start and this small move would already lower the tempo by several steps.
  QTest::mouseMove(field, start + QPoint(0, 4));
  EXPECT_EQ(project.qms_tempo_bpm(), 103);
  QTest::mouseMove(field, start + QPoint(0, 5));
  EXPECT_EQ(project.qms_tempo_bpm(), 102);
  // 16 units down in total make three whole steps, 103 to 100, with 1 unit left over. One of those
  // steps was already taken at 5 units, so this single move has to apply two.
  QTest::mouseMove(field, start + QPoint(0, 16));
  EXPECT_EQ(project.qms_tempo_bpm(), 100);
  QTest::mouseRelease(field, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, 16));
  EXPECT_EQ(doubles.coordinator->tempos.back(), 100);

  // Typing a tempo stores it clamped and shows the stored value.
  QTest::mouseDClick(field, Qt::LeftButton, Qt::NoModifier, start);
  ASSERT_TRUE(field->isEditing());
  // Selecting the old text lets the typed digits replace it. Otherwise they would be added to the
  // tempo already in the field.
  field->selectAll();
  QTest::keyClicks(field, "500");
  QTest::keyClick(field, Qt::Key_Return);
  w.settle();
  EXPECT_EQ(project.qms_tempo_bpm(), 300);
  EXPECT_EQ(field->text(), "300");
}

TEST(QMSNSTopViewTest, MetronomeButtonSignatureAndClickVolumeReachTheMetronome) {
  Doubles doubles;
  Window w;
  w.click(*w.top->tl_metronome_btn);
  EXPECT_TRUE(doubles.metronome->isOn);
  EXPECT_EQ(w.top->tl_metronome_btn->state(), 1);
  // The change is made on the metronome itself and not through the button, so the button can only
  // learn of it from an event. The settle call gives that event time to arrive before the state is
  // read.
  doubles.metronome->setOn(false);  // switched off elsewhere: the button follows
  w.settle();
  EXPECT_EQ(w.top->tl_metronome_btn->state(), 0);

  QMenu menu;
  w.top->tl_signature_items(menu);
  EXPECT_EQ(topbar::describe(menu), (std::vector<std::string>{"3/4", "4/4 *", "6/8"}));
  topbar::itemTitled(menu, "6/8")->trigger();
  w.settle();
  EXPECT_EQ(doubles.metronome->beats, 6);
  EXPECT_EQ(w.top->tl_signature_btn->title(), "6/8");

  // The slider's usable travel is its width less 10, here 84 - 10 = 74, so half volume lies 37
  // units from the left edge. One unit is worth 1/74, about 0.014, so the tolerance of 0.01
  // accepts less than one pixel of error.
  const QRectF track = w.top->tl_click_volume->tl_rectInScene();
  const QPoint p = w.at({track.x() + 37, track.center().y()});  // (84 - 10) / 2 along the track
  QTest::mousePress(w.host, Qt::LeftButton, Qt::NoModifier, p);
  QTest::mouseRelease(w.host, Qt::LeftButton, Qt::NoModifier, p);
  EXPECT_NEAR(doubles.metronome->clickVolume, 0.5, 0.01);

  w.click(*std::dynamic_pointer_cast<TLNVGSimpleButton>(w.top->tl_top_widget->children().front()));
  EXPECT_EQ(doubles.coordinator->panics, 1);
}

TEST(QMSNSTopViewTest, RecordingsButtonsRevealTheFirstTakeOrTheFolderAndShowTheWindow) {
  Doubles doubles;
  Window w;
  const std::string folder = QMSLogic::shared().midi_path();
  std::filesystem::create_directories(folder);
  // Takes left over from another test would be revealed by the first call below, which has to find
  // the folder empty and fall back to revealing the folder itself.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry.path());
  w.top->qmi_midi_record();
  // The stream is a temporary, so it is closed and its file written by the end of this statement,
  // before the next call looks for a take.
  std::ofstream(folder + "/session_7.midi") << "MThd";
  w.top->qmi_midi_record();
  EXPECT_EQ(doubles.revealed, (std::vector<std::string>{folder, folder + "/session_7.midi"}));

  w.top->qmi_show_recordings();
  EXPECT_EQ(doubles.recordings->shown, 1);
  // The coordinator holds a full path, while the recordings window is asked to select by file name
  // alone.
  doubles.coordinator->recording = folder + "/session_7.midi";
  w.top->qmi_show_session_recording();
  EXPECT_EQ(doubles.recordings->selected, (std::vector<std::string>{"session_7.midi"}));
}

TEST(QMSNSTopViewTest, TheSessionTimelineShowsTheTakeSoFarAndAClickOpensItInTheRecordingsWindow) {
  Doubles doubles;
  Window w;
  auto& timeline = *w.top->tl_session_timeline;
  EXPECT_TRUE(timeline.isHidden());
  // The notification carries no notes, so the recorder's state has to be in place before the post:
  // the bar fetches the take from the coordinator when it handles the event.
  doubles.coordinator->recorded = uitest::notesOf({{0, 1, 60}, {1, 0.5, 67}});
  base::NotificationCenter::defaultCenter().post("TLMIDIRecorderNotesDidChange");
  w.settle();
  EXPECT_FALSE(timeline.isHidden());
  EXPECT_EQ(timeline.notes(), doubles.coordinator->recorded);
  doubles.coordinator->recording = "/music/Tolvane/session_12.midi";
  w.click(timeline);
  EXPECT_EQ(doubles.recordings->selected, (std::vector<std::string>{"session_12.midi"}));
  // An empty take hides the timeline again, so its visibility follows the notes at each change and
  // is not switched on once for good.
  doubles.coordinator->recorded = TLTimelineNotes::tl_empty();
  base::NotificationCenter::defaultCenter().post("TLMIDIRecorderNotesDidChange");
  w.settle();
  EXPECT_TRUE(timeline.isHidden());
}

TEST(QMSNSTopViewTest, MuteFollowsTheProjectWithoutAGraphAndTheEngineWithOne) {
  Doubles doubles;
  Window w;
  auto& project = w.project();
  // No graph: each click inverts the project's flag, and the button shows it.
  w.click(*w.top->view_Mute_output_btn);
  EXPECT_TRUE(project.qms_mute_volume_out());
  EXPECT_EQ(w.top->view_Mute_output_btn->state(), 1);
  w.click(*w.top->view_Mute_output_btn);
  EXPECT_FALSE(project.qms_mute_volume_out());
  EXPECT_EQ(w.top->view_Mute_output_btn->state(), 0);

  // A running graph: the engine is muted, then unmuted; the project ends unmuted.
  doubles.coordinator->graph = true;
  w.click(*w.top->view_Mute_output_btn);
  EXPECT_TRUE(doubles.coordinator->muted);
  w.click(*w.top->view_Mute_output_btn);
  EXPECT_FALSE(doubles.coordinator->muted);
  EXPECT_FALSE(project.qms_mute_volume_out());
}

TEST(QMSNSTopViewTest, TheVolumeSliderStoresInTheProjectAndTheGraph) {
  Doubles doubles;
  Window w;
  doubles.coordinator->graph = true;
  const QRectF track = w.top->slider_volume_out->tl_rectInScene();
  const QPoint p = w.at({track.x() + 85, track.center().y()});  // (180 - 10) / 2
  QTest::mousePress(w.host, Qt::LeftButton, Qt::NoModifier, p);
  QTest::mouseRelease(w.host, Qt::LeftButton, Qt::NoModifier, p);
  w.settle();
  EXPECT_NEAR(w.project().qms_volume_out(), 0.5, 0.01);
  // An assertion that stops the test, because back() on an empty vector is undefined.
  ASSERT_FALSE(doubles.coordinator->volumes.empty());
  EXPECT_NEAR(doubles.coordinator->volumes.back(), 0.5, 0.01);
  EXPECT_TRUE(w.doc()->isDocumentEdited());

  // Without a graph the refresh leaves the slider where it is.
  doubles.coordinator->graph = false;
  // The project still holds about 0.5 from the click above. A refresh that copied the project's
  // volume without a graph would move the slider away from 0.3.
  w.top->slider_volume_out->wrl_setSliderValue(0.3);
  w.top->qms_data_to_gui();
  EXPECT_DOUBLE_EQ(w.top->slider_volume_out->wrl_sliderValue(), 0.3);
}

TEST(QMSNSTopViewTest, TheRefreshEnablesShowsAndRegistersAsTheProjectSays) {
  Doubles doubles;
  Window w;
  auto& project = w.project();
  // Modes 0 and 3 leave the MIDI device and channel pop-ups usable, while 1 and 2 disable both.
  // The loop ends on mode 3, and the device title checked after it belongs to that mode.
  for (auto [mode, enabled] : {std::pair{0, true}, {1, false}, {2, false}, {3, true}}) {
    project.qms_set_interface_device(mode);
    w.settle();
    EXPECT_EQ(w.top->pop_midi_btn->isEnabled(), enabled) << mode;
    EXPECT_EQ(w.top->pop_channel_input_btn->isEnabled(), enabled) << mode;
  }
  EXPECT_EQ(w.top->pop_device_btn->title(), "Midi");

  // A MIDI-output instrument: its channel label and pop-up show, "View" hides.
  midi::DeviceDescription synth{7, "Synth", "Maker", "S1", 7, {{"Port", {}, {{70, "Synth Out", 71}}}}};
  auto synthDevice = MidiDevice::deviceWithDescription(synth);
  doubles.coordinator->destinations = synthDevice->destinations();
  // The output is built from the inside out: the record names the destination and channel, the
  // slot wraps the record and the project takes the slot. The coordinator is given the same
  // destinations first, so the chosen output is also among those it offers.
  auto record = std::make_shared<QMSMIDIDeviceInfo>();
  record->qms_set_midi_destination(synthDevice->destinations()[0]);
  record->setQms_midi_channel(5);
  auto slot = QMSAudioNodeInfo::QMSAudioNodeInfoMidi();
  slot->setQms_audio_midi_device(record);
  project.qms_change_instrument_undo(slot, false);
  w.settle();
  EXPECT_FALSE(w.top->pop_channel_output_btn->isHidden());
  EXPECT_TRUE(w.top->midiInstrument_channel_output->isVisible());
  EXPECT_TRUE(w.top->view_Instrument_btn->isHidden());
  EXPECT_EQ(w.top->pop_channel_output_btn->title(), "5");
  EXPECT_EQ(w.top->pop_Instrument_btn->title(), "Synth Out");

  // The meter goes on the output mixer's input bus 0, once per refresh.
  doubles.coordinator->graph = true;
  // The refreshes before this one ran without a graph and registered nothing, so exactly one entry
  // here comes from this single call.
  w.top->qms_data_to_gui();
  ASSERT_EQ(doubles.coordinator->mixer->registered.size(), 1u);
  EXPECT_EQ(doubles.coordinator->mixer->registered[0], w.top->meter_view_output.get());
  EXPECT_EQ(w.top->meter_view_output->qms_registered_mixer(), doubles.coordinator->mixer);
}

// --- note log and chord label ---

using topbar::noteOn;

TEST(QMSNSTopViewTest, TheChordLabelNamesKeyChordsInOrangeOtherChordsInWhiteAndElseShowsTheKey) {
  Doubles doubles;
  Window w;
  auto& project = w.project();
  const QColor orange = QColor::fromRgbF(1, 0.5, 0), white(Qt::white), black(Qt::black);
  // An empty text stands for the key's own chord, whose name is worked out in the loop. Notes are
  // reduced to their pitch within the octave: 48, 60, 64, 67, 72, 79 give 0, 4 and 7, the same
  // chord as 60, 64, 67. Two notes of the key, 60 and 62, name no chord, so the key's notes stay
  // on show, but in orange.
  struct Case {
    std::int64_t key;  // mode 1 (major) with root 0, or none
    std::vector<std::int64_t> notes;
    std::optional<std::string> coordinatorChord;
    std::string text;
    QColor colour;
  } cases[] = {
      {1, {60}, std::nullopt, "C D E F G A B", black},
      {1, {60, 64, 67}, "C", "", orange},  // the key's own chord, whatever the coordinator says
      {1, {60, 64, 68}, "Caug", "Caug", white},
      {1, {60, 64, 68}, std::nullopt, "C D E F G A B", black},
      {1, {60, 62}, std::nullopt, "C D E F G A B", orange},
      {1, {48, 60, 64, 67, 72, 79}, "C", "", orange},  // octave doubles count once
      {0, {}, std::nullopt, "Chord Detection", black},
      {0, {60}, std::nullopt, "Chord Detection", black},
      {0, {60, 64, 67}, "C", "C", white},
      {0, {60, 62}, std::nullopt, "Chord Detection", black},
  };
  for (const auto& c : cases) {
    project.qms_set_mode_scale(c.key);
    project.qms_set_mode_scale_note(c.key ? 0 : -1);
    // Lets the refresh caused by the key change run before the note arrives. A refresh writes the
    // key's text over a chord, as the end of this test shows.
    w.settle();
    // The chord is judged from the notes the coordinator says are sounding, not from the single
    // note in the event, so both answers must be set before the event is raised.
    doubles.coordinator->notes = c.notes;
    doubles.coordinator->chord = c.coordinatorChord;
    std::string expected = c.text;
    if (expected.empty()) {
      auto key = project.qms_scale_model();
      ASSERT_NE(key, nullptr);
      expected = key->qms_detect_chord_scale({0, 4, 7})->qms_chord_full_name_plus_notes();
    }
    // Raised off the main thread, as the virtual destination does.
    std::thread([&] {
      // The thread is joined before settling, so the event has certainly been raised by then, and
      // the label is only updated once the main thread handles it. The batch holds just the first
      // note, which is all the log line shows.
      w.controller()->qms_notification_center()->wl_raise_event_key_value(nullptr, p_midi_scheduled_input_command,
                                                                          noteOn(c.notes.empty() ? 60 : int(c.notes[0])));
    }).join();
    w.settle();
    EXPECT_EQ(w.top->ChordLabel->text().toStdString(), expected) << c.notes.size() << " notes, key " << c.key;
    EXPECT_EQ(w.top->tl_chord_color(), c.colour) << expected;
    EXPECT_EQ(doubles.status->shown, expected);
  }
  EXPECT_EQ(w.top->logLabel->text(), "Note On C3 Vel 100");

  // A refresh shows the key again and keeps the colour; an empty batch changes nothing.
  project.qms_set_mode_scale(1);
  project.qms_set_mode_scale_note(0);
  doubles.coordinator->notes = {60, 64, 67};
  // Called directly on the main thread, so it takes effect without settling. It turns the label
  // orange, and the refresh that follows replaces only the text.
  w.top->qms_note_log(noteOn(64));
  w.top->qms_data_to_gui();
  EXPECT_EQ(w.top->ChordLabel->text(), "C D E F G A B");
  EXPECT_EQ(w.top->tl_chord_color(), orange);
  w.controller()->qms_notification_center()->wl_raise_event_key_value(nullptr, p_midi_scheduled_input_command,
                                                                      QMSScheduleCommands{});
  w.settle();
  // Still the note from the direct call: 64 is E3 in the naming where 60 is C3. The empty batch
  // neither cleared the line nor replaced it.
  EXPECT_EQ(w.top->logLabel->text(), "Note On E3 Vel 100");
  EXPECT_EQ(w.top->ChordLabel->text(), "C D E F G A B");
}

TEST(QMSNSTopViewTest, AReleasedTopBarIgnoresEventsStillOnTheirWay) {
  Doubles doubles;
  // Held by pointer so that the window can be destroyed in the middle of the test, while the local
  // copy of the event centre lives on to be asked for its listeners.
  auto* w = new Window;
  auto center = w->controller()->qms_notification_center();
  center->wl_raise_event_key_value(nullptr, p_changed_mode_scale);  // a refresh is queued
  center->wl_raise_event_key_value(nullptr, p_midi_scheduled_input_command, noteOn(60));
  delete w;
  // Runs what was queued before the window was deleted. A handler that still used the top bar
  // would touch a destroyed object here, so getting past this line is part of the test.
  topbar::drain();
  EXPECT_EQ(center->listenerCount(p_changed_mode_scale), 0u);
}

}  // namespace
