/*
 * Lets a test drive the real top bar while the state behind it sits in plain public fields.
 * Doubles swaps the fakes into the shared shell and its destructor takes them out, so a test that
 * uses it declares it before Window: the document then opens with the fakes in place and closes
 * before they go. From there a test sets fields on a fake, calls the view or clicks a widget, runs
 * settle() so that queued work reaches the labels, and reads what the fakes recorded.
 */
#pragma once
// Doubles of what the top bar talks to (the coordinator, the metronome, the
// status item, the recordings window, the desktop) and a document window
// whose top bar is reached in scene units.

#include <QMenu>
#include <QTest>
#include <memory>

#include "engine/core/QMSProjectInfoController.h"
#include "ui/documents/QMSDocument.h"
#include "ui/documents/QMSDocumentController.h"
#include "ui/documents/QMSNoAudioServices.h"
#include "ui/documents/QMSNotBuiltSeams.h"
#include "ui/documents/QMSShellSeams.h"
#include "engine/records/QMSScheduleCommands.h"
#include "platform/app/Workspace.h"
#include "platform/base/MainQueue.h"
#include "platform/base/NotificationCenter.h"
#include "tests/ui/UiShell.h"
#include "ui/QMSNSMainView.h"
#include "ui/QMSNSTopView.h"
#include "engine/records/QMSAudioMixerNodeProtocol.h"
#include "ui/QMSTopBarCoordinator.h"
#include "ui/QMSTopViewController.h"
#include "ui/vector/TLNVGView.h"
#include "ui/vector/TLNVGWidget.h"
#include "wrenlow/ui/WRLMenuItem.h"

namespace topbar {

// Runs what the main queue holds until nothing is left.
inline void drain() {
  // The first pass that runs nothing ends the loop. The limit of 20 passes keeps a task that posts
  // itself again from hanging the test.
  for (int i = 0; i < 20 && base::MainQueue::shared().runPending() > 0; ++i) {
  }
}

// The pointers are kept for comparing identity only. Nothing here keeps a delegate alive, so they
// must not be followed.
struct FakeMixer : QMSAudioMeterSource {
  void qms_register_delegate(std::weak_ptr<QMSAudioMixerNodeProtocol> delegate) override {
    // A delegate that has already expired is recorded as null, so the entry still counts as a
    // registration.
    registered.push_back(delegate.lock().get());
  }
  void qms_unregister_delegate(const QMSAudioMixerNodeProtocol* delegate) override { unregistered.push_back(delegate); }
  std::vector<const QMSAudioMixerNodeProtocol*> registered, unregistered;
};

// A coordinator whose lists and graph the test sets; it records what it is told.
struct FakeCoordinator : QMSTopBarCoordinator {
  void qms_manager_panic() override { ++panics; }
  std::vector<std::int64_t> qms_notes_on() override { return notes; }
  std::optional<std::string> qms_current_chord() override { return chord; }
  std::vector<std::shared_ptr<MidiSourceEndpoint>> qms_manager_avaible_midi_device_input() override { return sources; }
  std::vector<std::shared_ptr<MidiDestinationEndpoint>> qms_manager_avaible_midi_device_output() override {
    return destinations;
  }
  std::vector<std::shared_ptr<QMSAudioDeviceModel>> qms_avaiable_audio_hal_output_devices() override { return outputs; }
  Components qms_audio_instruments_2_2_channels() override { return instruments; }
  Components qms_audio_fx_2_2_channels() override { return effects; }
  // Each request is recorded, but the value is taken only with a graph. With graph false, a call
  // with 0.8 adds 0.8 to volumes and leaves volume at 0.5.
  void qms_manager_change_volume_output(double v) override {
    volumes.push_back(v);
    if (graph) volume = v;
  }
  // An empty optional means that there is no graph, which differs from a volume of 0.
  std::optional<double> qms_manager_volume_output() override { return graph ? std::optional<double>(volume) : std::nullopt; }
  bool qms_manager_volume_output_is_mute() override { return graph && muted; }
  void qms_manager_mute_output(bool m) override {
    if (graph) muted = m;
  }
  void qms_manager_set_tempo_bpm(double t) override { tempos.push_back(t); }
  std::shared_ptr<QMSAudioMeterSource> qms_manager_mixer_output() override { return graph ? mixer : nullptr; }
  std::string qms_recording_url() override { return recording; }
  TLTimelineNotes::Ptr qms_recorded_notes() override { return recorded; }

  int panics = 0;
  std::vector<std::int64_t> notes;
  std::optional<std::string> chord;
  std::vector<std::shared_ptr<MidiSourceEndpoint>> sources;
  std::vector<std::shared_ptr<MidiDestinationEndpoint>> destinations;
  std::vector<std::shared_ptr<QMSAudioDeviceModel>> outputs;
  Components instruments, effects;
  std::vector<double> volumes, tempos;
  // One switch for the volume, mute and mixer answers. While graph is false, muted keeps its value
  // but reads as not muted, and the mixer reads as null.
  bool graph = false, muted = false;
  double volume = 0.5;
  // Made at once, so a test can hold it before it turns graph on.
  std::shared_ptr<FakeMixer> mixer = std::make_shared<FakeMixer>();
  std::string recording;
  TLTimelineNotes::Ptr recorded = TLTimelineNotes::tl_empty();
};

// Units are made at once for their component; plug-in windows shown are noted.
struct FakeServices : QMSNoAudioServices {
  void qms_manager_create_audio_node_block(std::shared_ptr<const QMSAudioComponent> component,
                                           NodeCompletion completion) override {
    // The completion runs before this call returns, so the caller must be ready for its result on
    // the same stack. A null component gives a null node.
    completion(component ? std::make_shared<QMSAudioNode>(component) : nullptr);
  }
  void qms_show_audio_unit_window(const std::shared_ptr<QMSAudioNodeInfo>& slot,
                                  const std::shared_ptr<QMSProjectDocument>&) override {
    windows.push_back(slot);
  }
  std::vector<std::shared_ptr<QMSAudioNodeInfo>> windows;
};

struct FakeAudio : QMSNotBuiltAudioCoordinator {
  std::shared_ptr<QMSProjectServices> project_services() override { return services; }
  std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
};

struct FakeMetronome : QMSMetronomeSeam {
  bool on() override { return isOn; }
  void setOn(bool value) override {
    isOn = value;
    // Posted after the field is set, so an observer that asks on() gets the new value, and posted
    // even when the value did not change.
    base::NotificationCenter::defaultCenter().post("TLMetronomeDidChange");
  }
  double bpm() override { return tempo; }
  long beatsPerBar() override { return beats; }
  void setBeatsPerBar(long value) override {
    beats = value;
    base::NotificationCenter::defaultCenter().post("TLMetronomeDidChange");
  }
  float volume() override { return clickVolume; }
  // Unlike the two setters above, this one posts no notification.
  void setVolume(float value) override { clickVolume = value; }
  double tl_tap() override { return tapAnswer; }
  // Off gives beat -1 and 1e9 seconds whatever the fields hold. On gives the fields: with beat set
  // to 0 and since left at 1e9, the answer is the first beat, long after its click. The pointer is
  // written in both cases and must be valid.
  long tl_beat_now(double* seconds) override {
    *seconds = isOn ? since : 1e9;
    return isOn ? beat : -1;
  }
  bool isOn = false;
  long beat = -1;
  double since = 1e9;
  double tempo = 120, tapAnswer = 0;
  long beats = 4;
  float clickVolume = 0.25f;
};

struct FakeStatusItem : QMSStatusItemSeam {
  void make_status_item() override {}
  bool has_status_view() const override { return true; }
  void assign_string(const std::string& text) override { shown = text; }
  std::string shown;
};

struct FakeRecordings : QMSRecordingsSeam {
  void tl_show() override { ++shown; }
  void tl_show_selecting(const std::string& name) override { selected.push_back(name); }
  int shown = 0;
  std::vector<std::string> selected;
};

// The doubles, installed for one test; the desktop records what it is asked.
struct Doubles {
  std::shared_ptr<FakeCoordinator> coordinator = std::make_shared<FakeCoordinator>();
  std::shared_ptr<FakeMetronome> metronome = std::make_shared<FakeMetronome>();
  std::shared_ptr<FakeStatusItem> status = std::make_shared<FakeStatusItem>();
  std::shared_ptr<FakeRecordings> recordings = std::make_shared<FakeRecordings>();
  std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
  std::vector<std::string> opened, revealed;
  QMSShellSeams saved;

  Doubles() {
    // The shell has to exist before its seams are copied. The copy is then changed in four places,
    // which leaves the other seams as they were.
    uitest::uiShell();
    saved = QMSShellSeams::shared();
    QMSShellSeams seams = saved;
    seams.metronome = metronome;
    seams.status_item = status;
    seams.recordings = recordings;
    seams.audio = audio;
    QMSShellSeams::install(seams);
    QMSTopBarCoordinator::install(coordinator);
    // The handlers hold this object's address, so it must stay where it was built until the
    // destructor clears them.
    app::Workspace::setHandlerForTests({[this](const std::string& url) {
                                          opened.push_back(url);
                                          return true;
                                        },
                                        [this](const std::string& path) { revealed.push_back(path); }});
  }
  ~Doubles() {
    app::Workspace::setHandlerForTests({});
    // The coordinator becomes null rather than the one installed earlier, whereas the seams return
    // to the saved set.
    QMSTopBarCoordinator::install(nullptr);
    QMSShellSeams::install(saved);
  }
};

// A new document's window, shown, with its top bar prepared.
struct Window {
  // This and the three view pointers are borrowed; they must not be used once the destructor has
  // closed the document.
  app::Document* document;
  QMSNSMainView* main;
  QMSNSTopView* top;
  TLNVGView* host;

  Window() {
    auto& shell = uitest::uiShell();
    document = shell.documents().newDocument();
    main = dynamic_cast<QMSNSMainView*>(static_cast<QMSDocument*>(document)->main_view());
    top = main->my_top_view();
    host = main->my_nvg_view();
    // This is the view's size at scale 1, on which the tests' coordinates rest; at half scale it
    // is 540 by 290.
    testsupport::spinUntil([&] { return host->isVisible() && host->size() == QSize(1080, 580); });
    settle();
  }
  ~Window() { uitest::uiShell().documents().closeDocument(document); }

  QMSDocument* doc() const { return static_cast<QMSDocument*>(document); }
  std::shared_ptr<QMSDocumentController> controller() const { return doc()->qms_document_controller(); }
  QMSProjectInfoController& project() const { return *controller()->qms_project_info_controller(); }
  std::shared_ptr<QMSTopViewController> topController() const { return top->qms_top_view_controller(); }

  // Runs what the main queue and Qt hold.
  void settle() {
    // Tasks may cause Qt events and events may queue tasks, so the two take turns. Three rounds
    // carry short chains through; anything that waits for time to pass needs spinUntil.
    for (int i = 0; i < 3; ++i) {
      drain();
      QCoreApplication::processEvents();
    }
  }
  // Scene units become view pixels, rounded to the nearest: at scale 0.5, (540, 29) gives (270,
  // 15).
  QPoint at(QPointF scene) const { return (scene * host->uiScale()).toPoint(); }
  // A press and release at the centre of a widget, as the user clicks it.
  void click(const TLNVGWidget& widget) {
    // Worked out once, so that the release lands where the press did even if the press moves the
    // widget. The events go to the host view, since the widget is drawn in its scene.
    const QPoint p = at(widget.tl_rectInScene().center());
    QTest::mousePress(host, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(host, Qt::LeftButton, Qt::NoModifier, p);
    settle();
  }
};

// A batch of one note-on from a MIDI device, as the coordinator announces it.
inline QMSScheduleCommands noteOn(int note, int velocity = 100) {
  QMSScheduleCommands batch;
  batch.qms_generic_device_type = QMS_SOURCE_MIDI_DEVICE;
  // 0x90 is a note-on on the first MIDI channel. Both values should stay within 0 to 127, and by
  // MIDI convention velocity 0 means a note-off.
  const std::uint8_t bytes[] = {0x90, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity)};
  batch.commands.push_back(MidiCommand::commandWithBytes(bytes, 0));
  return batch;
}

// The items of a menu as "title" with "*" when ticked, "-" for separators,
// and a submenu's items after "title >" indented by two blanks.
inline std::vector<std::string> describe(const QMenu& menu, const std::string& indent = "") {
  std::vector<std::string> out;
  for (QAction* action : menu.actions()) {
    if (action->isSeparator()) {
      out.push_back(indent + "-");
      continue;
    }
    std::string line = indent + action->text().toStdString();
    // The tick is added before the submenu mark, so a ticked item with a submenu reads "title *
    // >".
    if (action->isChecked()) line += " *";
    if (QMenu* sub = action->menu()) {
      out.push_back(line + " >");
      // The deeper indent is handed down, so a submenu "Bars" holding "3" gives "Bars >" and then
      // "  3", and a third level starts with four blanks.
      for (auto& l : describe(*sub, indent + "  ")) out.push_back(l);
    } else {
      out.push_back(line);
    }
  }
  return out;
}

// The first item titled `title`, in submenus too.
inline WRLMenuItem* itemTitled(const QMenu& menu, const std::string& title) {
  // The search goes depth first in menu order: an item is tried before its own submenu, and that
  // submenu before the next item. The text must match exactly, and a matching action that is no
  // WRLMenuItem is passed over. The result is null when nothing fits.
  for (QAction* action : menu.actions()) {
    if (action->text().toStdString() == title)
      if (auto* item = qobject_cast<WRLMenuItem*>(action)) return item;
    if (QMenu* sub = action->menu())
      if (auto* found = itemTitled(*sub, title)) return found;
  }
  return nullptr;
}

}  // namespace topbar
