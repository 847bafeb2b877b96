/*
 * Drives the MIDI preference pane and its clock table against in-process MIDI devices. A test
 * plugs devices in, raises p_changed_midi_devices by hand and pumps the main queue, then compares
 * the table's rows, the stored clock list and the number of posts for that list. The devices live
 * in one services object shared by the tests, while the table and the clock generator meet only
 * through the preference store and its notifications. Nothing queued has taken effect until pump()
 * has run, so checks on queued work come after it.
 */
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSLogic.h"
#include "engine/core/QMSPreference.h"
#include "app/QMSMidiClockTableCellView.h"
#include "wrenlow/ui/WRLNSLabelField.h"
#include "app/QMSMidiClockTableView.h"
#include "app/QMSMidiClockView.h"
#include "app/QMSMidiPreferenceView.h"
#include "app/QMSPreferencePanes.h"
#include "engine/QMSMidiClockGenerator.h"
#include "platform/base/MainQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/midi/InProcessMidiServices.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/WaitFor.h"
#include "wrenlow/ui/WRLNSTextField.h"
#include "wrenlow/ui/WRLPreferenceSingleView.h"
#include "wrenlow/ui/WRLPreferenceToolBar.h"
#include "wrenlow/ui/WRLPreferenceWindowController.h"

namespace {

using namespace std::chrono_literals;
using midi::InProcessMidiServices;

// The MIDI devices the tests plug in and out, installed before the shell's first use of MIDI.
std::shared_ptr<InProcessMidiServices> services() {
  // The static runs the lambda once, so the services are installed a single time and every later
  // call returns the same object. Devices therefore outlast a test unless they are removed.
  static auto made = [] {
    auto s = std::make_shared<InProcessMidiServices>();
    midi::installServices(s);
    return s;
  }();
  return made;
}

class QMSMidiPreferenceViewTest : public testsupport::ShellTest {
 protected:
  void SetUp() override {
    // Called for its side effect alone, and ahead of ShellTest::SetUp so that the in-process
    // services are in place before the shell can ask for MIDI.
    services();
    // On the X display when there is one, so the window really shows and hides.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", "xcb");
    ShellTest::SetUp();
    // The observer holds this fixture's address, so TearDown has to remove it by its token before
    // the fixture goes.
    token = base::NotificationCenter::defaultCenter().addObserver(
        WL_ARR_PREF_MIDI_CLOCK_DEVICES, nullptr, [this](const base::Notification&) { ++clockPosts; });
  }
  void TearDown() override {
    base::NotificationCenter::defaultCenter().removeObserver(token);
    // Unplugged again, so the next test finds the devices it plugs in itself.
    for (const auto& device : services()->devices()) services()->removeDevice(device.ref);
    // Tells what still listens that the devices are gone, and runs the work this queues while the
    // shell is still up.
    global()->wl_raise_event_key_value(nullptr, p_changed_midi_devices);
    pump();
    ShellTest::TearDown();
  }

  QMSPreference& store() { return *QMSLogic::shared().qms_preference(); }
  const std::shared_ptr<WRLEventCenter>& global() { return QMSLogic::shared().qms_notification_center(); }
  // The device has one port with no source and one destination, named after the device:
  // plug("Alpha") gives the row "Alpha In".
  midi::DeviceDescription plug(const std::string& name) {
    return services()->addDevice({name, "Maker", std::nullopt, {{"Port 1", {}, {name + " In"}}}});
  }
  // The queue is drained on both sides of the Qt events, because handling those events can queue
  // more work that a single pass would leave waiting.
  void pump() {
    base::MainQueue::shared().runPending();
    QCoreApplication::processEvents();
    base::MainQueue::shared().runPending();
  }
  // A clock table of its own, on screen, populated.
  std::unique_ptr<QMSMidiClockView> shownTable() {
    auto view = std::make_unique<QMSMidiClockView>(QMSMidiPaneContext{&store(), global()});
    view->resize(280, 130);
    view->wrl_prepare_view();
    view->show();
    pump();
    return view;
  }
  // What a user can see of one table row, read back from its widgets. The comparison covers all
  // four fields, so a row that is disabled but not grey fails as well.
  struct Row {
    std::string name;
    bool ticked, enabled, grey;
    bool operator==(const Row&) const = default;
    // GoogleTest finds this by its name and prints rows with it on failure, for example "Beta In
    // ticked disabled grey"; an enabled row with no tick prints its name alone.
    friend void PrintTo(const Row& r, std::ostream* os) {
      *os << r.name << (r.ticked ? " ticked" : "") << (r.enabled ? "" : " disabled") << (r.grey ? " grey" : "");
    }
  };
  std::vector<Row> rows(const QMSMidiClockView& view) {
    std::vector<Row> out;
    auto* controller = view.my_midi_clock_tableview_controller();
    for (int r = 0; r < view.table()->rowCount(); ++r) {
      // The cast is unchecked: it holds as long as the controller makes its cells as
      // QMSMidiClockTableCellView.
      auto* cell = static_cast<QMSMidiClockTableCellView*>(controller->cellAtRow(r));
      out.push_back({cell->my_name_field->stringValue(), cell->my_send_clock_btn->isChecked(),
                     cell->my_send_clock_btn->isEnabled(),
                     cell->my_name_field->palette().color(QPalette::Text) == QColor(Qt::lightGray)});
    }
    return out;
  }
  QMSMidiClockTableCellView* cell(const QMSMidiClockView& view, int row) {
    return static_cast<QMSMidiClockTableCellView*>(view.my_midi_clock_tableview_controller()->cellAtRow(row));
  }
  // Decodes the stored clock list into name and tick pairs in stored order, so a comparison checks
  // the order too.
  std::vector<std::pair<std::string, bool>> stored() {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& r : QMSMidiClockGenerator::qms_clock_list_records(store().wrl_get_obj(WL_ARR_PREF_MIDI_CLOCK_DEVICES)))
      out.emplace_back(r->qms_midi_device_name(), r->qms_send_clock());
    return out;
  }

  base::NotificationCenter::Token token = 0;
  int clockPosts = 0;
};

TEST_F(QMSMidiPreferenceViewTest, TheMidiPaneSitsBesideTheAudioPaneAndItsControlsStoreThePreferences) {
  auto* panes = testsupport::shell().delegate->preference_panes();
  panes->wrl_preference_out();
  ASSERT_NE(panes->midi_view, nullptr);
  EXPECT_EQ(panes->midi_view->parentWidget(), panes->toolbar()->paneWithIdentifier("Midi"));
  auto& view = *panes->midi_view;
  // A fresh store: played velocities, no transposition, virtual MIDI on.
  EXPECT_EQ(view.velocity->value(), 0);
  ASSERT_NE(view.velocity_value, nullptr);
  EXPECT_EQ(view.velocity_value->text(), "As Played");
  EXPECT_EQ(view.transpose->checkedButton()->text(), "0");
  EXPECT_TRUE(view.virtual_midi->isChecked());

  // The value shows beside the slider as it moves.
  view.velocity->setValue(100);
  // Read without pump(), so the slider has to store its value during setValue itself.
  EXPECT_EQ(store().wrl_get_obj(PREF_NOTE_VELOCITY), base::Value(100));
  EXPECT_EQ(view.velocity_value->text(), "100");
  EXPECT_TRUE(view.velocity_value->isVisibleTo(&view));
  view.velocity->setValue(0);
  EXPECT_EQ(store().wrl_get_obj(PREF_NOTE_VELOCITY), base::Value(0));
  EXPECT_EQ(view.velocity_value->text(), "As Played");

  // The titles carry a sign while plain integers are stored, so "+2" must arrive as 2. "0" is
  // already checked at the start and therefore comes last, where clicking it is a real change from
  // -2.
  struct Segment {
    const char* title;
    int stored;
  } segments[] = {{"-1", -1}, {"+2", 2}, {"-2", -2}, {"0", 0}};
  for (const auto& s : segments) {
    for (auto* button : view.transpose->buttons())
      if (button->text() == s.title) button->click();
    EXPECT_EQ(store().wrl_get_obj(PREF_NOTE_TRANSPOSE), base::Value(s.stored)) << s.title;
  }

  // The box starts ticked, so the first click stores 0 and the second stores 1.
  view.virtual_midi->click();
  EXPECT_EQ(store().wrl_get_obj(PREF_VIRTUAL_MIDI), base::Value(0));
  view.virtual_midi->click();
  EXPECT_EQ(store().wrl_get_obj(PREF_VIRTUAL_MIDI), base::Value(1));
}

TEST_F(QMSMidiPreferenceViewTest, ANewPaneShowsTheStoredValues) {
  store().wrl_set_key_obj(PREF_NOTE_VELOCITY, 90);
  store().wrl_set_key_obj(PREF_VIRTUAL_MIDI, false);
  const struct {
    int stored;
    const char* shown;  // null: no segment
  } cases[] = {{2, "+2"}, {-2, "-2"}, {0, "0"}, {5, nullptr}};
  // Each row needs a new view, since the value is stored before the view is built. A stored 5
  // matches no segment and must leave all of them unchecked, not pick the nearest.
  for (const auto& c : cases) {
    store().wrl_set_key_obj(PREF_NOTE_TRANSPOSE, c.stored);
    QMSMidiPreferenceView view({&store(), global()}, nullptr);
    view.wrl_prepare_view();
    EXPECT_EQ(view.velocity->value(), 90);
    EXPECT_EQ(view.velocity_value->text(), "90");
    EXPECT_FALSE(view.virtual_midi->isChecked());
    if (c.shown) {
      ASSERT_NE(view.transpose->checkedButton(), nullptr);
      EXPECT_EQ(view.transpose->checkedButton()->text(), c.shown);
    } else {
      EXPECT_EQ(view.transpose->checkedButton(), nullptr);
    }
  }
}

TEST_F(QMSMidiPreferenceViewTest, FirstUseListsThePresentDestinationsAndTickingOneStartsItsClock) {
  const auto alpha = plug("Alpha");
  plug("Beta");
  // Made before the tick while no list is stored, so the endpoint it holds later has to come from
  // the tick.
  auto generator = QMSMidiClockGenerator::init_bpm(120);
  auto view = shownTable();
  EXPECT_EQ(rows(*view), (std::vector<Row>{{"Alpha In", false, true, false}, {"Beta In", false, true, false}}));
  EXPECT_TRUE(cell(*view, 1)->my_name_field->isVisible());
  EXPECT_TRUE(cell(*view, 1)->my_send_clock_btn->isVisible());
  // Showing the table must not write anything: the preference stays null until a box is clicked.
  EXPECT_TRUE(store().wrl_get_obj(WL_ARR_PREF_MIDI_CLOCK_DEVICES).isNull());

  cell(*view, 0)->my_send_clock_btn->click();
  // One click stores the whole list, the unticked Beta included, and posts once for it.
  EXPECT_EQ(stored(), (std::vector<std::pair<std::string, bool>>{{"Alpha In", true}, {"Beta In", false}}));
  EXPECT_EQ(clockPosts, 1);
  pump();
  ASSERT_EQ(generator->qms_endpoints().size(), 1u);
  const midi::EndpointRef alphaIn = alpha.entities[0].destinations[0].ref;
  // The clock is sent in the generator's own time, so the test waits for the first message. 0xF8
  // is the MIDI timing clock, a message of a single byte.
  ASSERT_TRUE(testsupport::waitFor([&] { return !services()->sentTo(alphaIn).empty(); }));
  EXPECT_EQ(services()->sentTo(alphaIn)[0].bytes, std::vector<std::uint8_t>{0xF8});
}

TEST_F(QMSMidiPreferenceViewTest, UnpluggingATickedDeviceGreysItsRowAndPluggingItBackRestoresIt) {
  const auto alpha = plug("Alpha");
  plug("Beta");
  auto view = shownTable();
  cell(*view, 1)->my_send_clock_btn->click();  // Beta
  // Taken after the click, which posts too, so that the check below counts only what the
  // unplugging causes.
  const int postsAfterTick = clockPosts;

  // Beta was plugged in second, so it is device 1. Its tick must survive the removal, with the box
  // disabled and the name grey.
  services()->removeDevice(services()->devices()[1].ref);
  global()->wl_raise_event_key_value(nullptr, p_changed_midi_devices);
  pump();
  EXPECT_EQ(rows(*view), (std::vector<Row>{{"Alpha In", false, true, false}, {"Beta In", true, false, true}}));
  EXPECT_EQ(clockPosts, postsAfterTick + 1);

  // This is a device added anew, not the removed one put back, and it must still take up the
  // stored tick.
  plug("Beta");
  global()->wl_raise_event_key_value(nullptr, p_changed_midi_devices);
  pump();
  EXPECT_EQ(rows(*view), (std::vector<Row>{{"Alpha In", false, true, false}, {"Beta In", true, true, false}}));
}

TEST_F(QMSMidiPreferenceViewTest, AStoredDestinationIsListedOnceAtItsStoredPlace) {
  plug("Alpha");
  plug("Beta");
  {
    // This table is destroyed at the end of the block, so it is not there to react when the list
    // is rewritten below.
    auto first = shownTable();
    cell(*first, 1)->my_send_clock_btn->click();  // stores Alpha (off), Beta (on)
  }
  // Stored Beta first and Gamma, now absent; Alpha present and stored off.
  auto records = QMSMidiClockGenerator::qms_clock_list_records(store().wrl_get_obj(WL_ARR_PREF_MIDI_CLOCK_DEVICES));
  // A copy is renamed because changing records[1] itself would turn Beta into Gamma. The copy
  // keeps Beta's tick, which is why Gamma is expected ticked.
  auto gamma = records[1]->qms_copy();
  gamma->setQms_guid_midi_device("gone-Gamma");
  gamma->setQms_midi_device_name("Gamma In");
  // The stored order is Beta, Gamma, Alpha, Beta. The second Beta must be dropped and the first
  // keep its place, which leaves three rows.
  store().wrl_set_key_obj(WL_ARR_PREF_MIDI_CLOCK_DEVICES,
                          QMSMidiClockGenerator::qms_clock_list_value({records[1], gamma, records[0], records[1]}));
  auto view = shownTable();
  EXPECT_EQ(rows(*view), (std::vector<Row>{{"Beta In", true, true, false},
                                           {"Gamma In", true, false, true},
                                           {"Alpha In", false, true, false}}));
}

TEST_F(QMSMidiPreferenceViewTest, ClosingThePreferenceWindowEndsTheTablesListener) {
  plug("Alpha");
  auto* panes = testsupport::shell().delegate->preference_panes();
  panes->wrl_preference_out();
  panes->toolbar()->selectPane(1);
  pump();
  auto* controller = panes->midi_view->clock_view->my_midi_clock_tableview_controller();
  EXPECT_TRUE(controller->isListening());
  // Others may listen for the same event, so closing is checked as one listener fewer and not as
  // none.
  const std::size_t listeners = global()->listenerCount(p_changed_midi_devices);

  panes->wrl_preference_controller()->window()->close();
  pump();
  EXPECT_FALSE(controller->isListening());
  EXPECT_EQ(global()->listenerCount(p_changed_midi_devices), listeners - 1);
  // Plugged in while the window is closed: the table must keep its one row and post nothing, even
  // though the event is raised.
  plug("Beta");
  global()->wl_raise_event_key_value(nullptr, p_changed_midi_devices);
  pump();
  EXPECT_EQ(clockPosts, 0);
  EXPECT_EQ(panes->midi_view->clock_view->table()->rowCount(), 1);

  // Opened again, it listens and shows the devices as they are now.
  panes->wrl_preference_out();
  pump();
  EXPECT_TRUE(controller->isListening());
  EXPECT_EQ(panes->midi_view->clock_view->table()->rowCount(), 2);
  panes->toolbar()->selectPane(0);  // the window opens on the pane chosen last
}

TEST_F(QMSMidiPreferenceViewTest, AChangeQueuedForATableThatIsGoneIsDropped) {
  plug("Alpha");
  auto view = shownTable();
  // The order matters here: the event queues the work, the table is destroyed, and only then does
  // the queue run. A post would show that the work still acted for the lost table.
  global()->wl_raise_event_key_value(nullptr, p_changed_midi_devices);  // its work waits on the main queue
  view.reset();
  pump();
  EXPECT_EQ(clockPosts, 0);
  // The first round covered work already queued when the table went; this one covers a change
  // raised afterwards.
  global()->wl_raise_event_key_value(nullptr, p_changed_midi_devices);
  pump();
  EXPECT_EQ(clockPosts, 0);
}

}  // namespace
