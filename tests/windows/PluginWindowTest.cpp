/*
 * Exercises plug-in windows at three levels: a window controller around a plain widget, a view
 * made for a real LV2 unit, and QMSAudioUnitWindows, which finds the controller for a slot. Tests
 * that need a unit get an initialised one from make, and slotWith wraps it so that its node counts
 * as placed. Visibility and size changes can arrive through the event loop, so the tests spin
 * until a condition holds before they go on. The LV2 plug-ins have to be installed, and the test
 * of a plug-in's own X11 window is skipped on other platforms.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

#include "engine/core/QMSLogic.h"
#include "ui/windows/QMSAudioUnitGenericView.h"
#include "ui/windows/QMSAudioUnitViewFactory.h"
#include "ui/windows/QMSAudioUnitWindow.h"
#include "ui/windows/QMSAudioUnitWindowController.h"
#include "engine/QMSUnitInstance.h"
#include "ui/windows/QMSAudioUnitWindows.h"
#include "ui/windows/QMSAudioUnitX11View.h"
#include "platform/units/lv2/Lv2AudioUnit.h"
#include "platform/units/lv2/Lv2Unit.h"
#include "platform/units/lv2/Lv2World.h"
#include "tests/lv2/Lv2TestSupport.h"
#include "tests/support/QtSpin.h"
#include "tests/windows/PluginWindowTestSupport.h"

using testsupport::spinUntil;
using namespace units::lv2;

namespace {

constexpr const char* kRoomReverb = "urn:dragonfly:room";

// Asks Qt which platform it really loaded, so an offscreen run answers false whatever the
// environment says.
bool onX11() { return QGuiApplication::platformName() == "xcb"; }

// With TOLVANE_SCREENSHOT_DIR set the picture is kept there for a person to look at.
void keep(const QImage& image, const char* name) {
  if (const char* dir = getenv("TOLVANE_SCREENSHOT_DIR")) image.save(QString(dir) + "/" + name + ".png");
}

// Distinct colours in an image: a window that drew something has many.
int colours(const QImage& image) {
  std::set<QRgb> seen;
  // Looks at every third pixel in both directions, so a 300 by 300 image costs 10,000 lookups
  // instead of 90,000. The result is a lower bound on the real number of colours, and an empty
  // image gives 0.
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) seen.insert(image.pixel(x, y));
  return int(seen.size());
}

// The node has a component and a name but no unit instance. That is enough for window titles,
// while QMSAudioUnitWindows shows nothing for it until slotWith's step of setting an instance is
// done.
std::shared_ptr<QMSAudioNode> nodeNamed(const std::string& name) {
  return std::make_shared<QMSAudioNode>(
      std::make_shared<QMSAudioComponent>(QMSAudioComponentDescription{0x61756678, 1, 2, 0, 0}, name));
}

class PluginWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { windowtest::application(); }
  // An initialised unit of the plug-in, as the graph would hold it.
  std::shared_ptr<Lv2AudioUnit> make(Lv2World& world, const char* uri) {
    // Finds the plug-in by its exact URI among those the world discovered. A failed initialize is
    // recorded but the unit is still returned; null means only that the plug-in was not found, so
    // callers assert on the pointer before using it.
    for (const Lv2PluginInfo& info : world.plugins()) {
      if (info.uri != uri) continue;
      auto unit = std::make_shared<Lv2AudioUnit>(world, info);
      // The slice size and stream format are set before initialize, so that the unit starts with
      // them.
      unit->setMaximumFramesPerSlice(256);
      unit->setStreamFormat(units::Scope::Output, 0, {48000, 2});
      EXPECT_EQ(unit->initialize(), 0) << unit->failureReason();
      return unit;
    }
    ADD_FAILURE() << uri << " is not installed";
    return nullptr;
  }
  // A slot whose node is placed with the unit.
  static std::shared_ptr<QMSAudioNodeInfo> slotWith(const std::shared_ptr<Lv2AudioUnit>& unit) {
    auto slot = std::make_shared<QMSAudioNodeInfo>();
    auto node = nodeNamed(unit->name());
    // The unit instance is what makes the node count as placed; without it a request for the
    // slot's window is ignored.
    node->setQms_unit_instance(std::make_shared<QMSUnitInstance>(unit));
    slot->setQms_audio_node(node);
    return slot;
  }
};

// The least a project document can be: it has no event center and drops errors without calling
// their completion. The slot test needs it only as an identity to compare with what the window set
// reports.
struct FakeDocument : QMSProjectDocument {
  std::shared_ptr<WRLEventCenter> qms_notification_center() const override { return nullptr; }
  WRLUndoManager& qms_undo_manager() override { return undo; }
  void qms_error_completionHandler(const WRLError&, std::function<void()>) override {}
  WRLUndoManager undo;
};

// A view whose size the test changes, standing for a unit's view.
struct SizedView : QWidget {
  SizedView(int width, int height) { resize(width, height); }
};

}  // namespace

TEST_F(PluginWindowTest, PanelIsTheViewsSizeTitledWithTheUnitAndFollowsItsView) {
  // The view becomes a child of the panel, so Qt's parent ownership deletes it and the test never
  // does.
  auto* view = new SizedView(400, 300);
  auto controller = std::make_unique<QMSAudioUnitWindowController>(view);
  auto node = nodeNamed("MDA Delay");
  controller->setQms_audio_node(node);
  QWidget* panel = controller->window();
  EXPECT_NE(qobject_cast<QMSAudioUnitWindow*>(panel), nullptr);
  EXPECT_EQ(panel->size(), QSize(400, 300));
  EXPECT_EQ(view->parentWidget(), panel);
  EXPECT_EQ(view->pos(), QPoint(0, 0));
  EXPECT_EQ(panel->windowTitle(), "MDA Delay");
  EXPECT_EQ(controller->windowTitleForDocumentDisplayName("Song.tolvane"), "MDA Delay");

  controller->showWindow();
  ASSERT_TRUE(spinUntil([&] { return panel->isVisible(); }));
  // Growing the view from 400 by 300 to 520 by 410 must leave this corner in place, so the panel
  // extends right and down and does not jump on the screen.
  const QPoint topLeft = panel->geometry().topLeft();
  view->resize(520, 410);
  ASSERT_TRUE(spinUntil([&] { return panel->size() == QSize(520, 410); }));
  EXPECT_EQ(panel->geometry().topLeft(), topLeft);
  EXPECT_FALSE(controller->resizing());

  // Another view's size change, and the hosted view moved to another window, change nothing.
  SizedView stranger(50, 50);
  stranger.resize(60, 60);
  QWidget elsewhere;
  // Once it has another parent, the view's size no longer concerns the panel. The new parent also
  // takes over its ownership and deletes it at the end of the test, before the controller goes.
  view->setParent(&elsewhere);
  view->resize(100, 100);
  // The condition is never true, so this runs the event loop for the full 100 ms and gives an
  // unwanted resize time to show itself.
  spinUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(panel->size(), QSize(520, 410));

  // This was the last strong reference outside the controller. The empty title below shows that
  // the controller does not keep its node alive.
  node.reset();
  EXPECT_EQ(controller->windowTitleForDocumentDisplayName("Song"), "");
}

TEST_F(PluginWindowTest, StrayKeysAreSwallowedButTextFieldsStillType) {
  auto* view = new QWidget();
  auto* layout = new QVBoxLayout(view);
  auto* field = new QLineEdit(view);
  layout->addWidget(field);
  view->resize(200, 80);
  QMSAudioUnitWindowController controller(view);
  QWidget* panel = controller.window();

  QKeyEvent stray(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  // Accepting the key stops it at the panel, so a key no control wanted travels no further.
  EXPECT_TRUE(QApplication::sendEvent(panel, &stray));
  EXPECT_TRUE(stray.isAccepted());

  controller.showWindow();
  spinUntil([&] { return panel->isVisible(); });
  field->setFocus();
  QKeyEvent typed(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b");
  // The key is sent straight to the field, so the check does not depend on a window manager
  // granting focus.
  QApplication::sendEvent(field, &typed);
  EXPECT_EQ(field->text(), "b");
}

TEST_F(PluginWindowTest, BecomingAndResigningKeyRaiseTheirEventsOnTheGlobalCenter) {
  auto center = QMSLogic::shared().qms_notification_center();
  ASSERT_TRUE(center);
  // The integer's value is unused; it serves as the owner of the registration, which is tied to an
  // object's lifetime.
  auto listener = std::make_shared<int>(0);
  std::vector<std::string> heard;
  const void* sender = nullptr;
  center->wl_listen_events_keys_block(listener, {"p_audio_unit_window_become_key", "p_audio_unit_window_resign_key"},
                                      [&](const WRLEvent& event) {
                                        heard.push_back(event.key());
                                        sender = event.sender();
                                      });
  QMSAudioUnitWindowController controller(new SizedView(100, 100));
  // Activation is simulated with events sent directly, which works offscreen and without a window
  // manager. sendEvent returns after handling, so the list can be checked at once.
  QEvent activate(QEvent::WindowActivate), deactivate(QEvent::WindowDeactivate);
  QApplication::sendEvent(controller.window(), &activate);
  EXPECT_EQ(heard, (std::vector<std::string>{"p_audio_unit_window_become_key"}));
  EXPECT_EQ(sender, &controller);
  QApplication::sendEvent(controller.window(), &deactivate);
  EXPECT_EQ(heard, (std::vector<std::string>{"p_audio_unit_window_become_key", "p_audio_unit_window_resign_key"}));
  // The center is shared by the whole process and the callback refers to this test's locals, so
  // the registration must end before they do.
  center->wl_remove_listener(listener.get());
}

TEST_F(PluginWindowTest, PluginWithoutItsOwnWindowGetsTheGenericViewThatSetsAndFollowsItsParameters) {
  // Declared before the unit, so the world is destroyed after the unit made from it.
  Lv2World world(lv2test::mdaPath());
  auto audioUnit = make(world, lv2test::kJX10);
  ASSERT_TRUE(audioUnit);
  Lv2Unit* unit = audioUnit->lv2Unit();
  QWidget* made = QMSMakeAudioUnitView(audioUnit);
  auto* view = dynamic_cast<QMSAudioUnitGenericView*>(made);
  ASSERT_NE(view, nullptr);
  QMSAudioUnitWindowController controller(view);
  controller.setQms_audio_node(nodeNamed(unit->info().name));
  controller.showWindow();
  ASSERT_TRUE(spinUntil([&] { return controller.window()->isVisible(); }));

  const QList<QSlider*> sliders = view->findChildren<QSlider*>();
  ASSERT_FALSE(sliders.empty());
  // The first slider is the first continuous parameter.
  const Lv2Parameter* first = nullptr;
  // Switches, whole-number and enumerated parameters are passed over because they are not the ones
  // the first slider stands for. The parameter found here must therefore pair with
  // sliders.front().
  for (const auto& p : unit->parameters())
    if (!p.toggled && !p.integer && !p.enumeration) {
      first = &p;
      break;
    }
  ASSERT_TRUE(first);
  // The top of the slider's own range must map to the top of the parameter's range, whatever
  // number of steps the slider has.
  sliders.front()->setValue(sliders.front()->maximum());
  EXPECT_FLOAT_EQ(unit->parameterValue(first->id), first->maximum);

  // A preset changes the unit; the view follows.
  const auto presets = unit->presets();
  ASSERT_FALSE(presets.empty());
  ASSERT_TRUE(unit->applyPreset(presets.front().uri));
  view->refresh();
  // The slider was left at its maximum above, so a different value proves that refresh read the
  // unit again. This relies on the first preset not storing the maximum for that parameter.
  EXPECT_NE(sliders.front()->value(), sliders.front()->maximum());

  QImage image = controller.window()->grab().toImage();
  keep(image, "generic-view-mda-jx10");
  EXPECT_GT(colours(image), 8);
  EXPECT_GE(image.height(), 200);
}

TEST_F(PluginWindowTest, PluginsOwnX11WindowShowsForItsSlotAndClosesAndReleasesCleanly) {
  if (!onX11()) GTEST_SKIP() << "needs an X server (the suite runs under xvfb-run)";
  Lv2World world("/usr/lib/lv2");
  auto unit = make(world, kRoomReverb);
  ASSERT_TRUE(unit);
  auto slot = slotWith(unit);
  QMSAudioUnitWindows windows;
  windows.qms_show_audio_unit_window(slot, nullptr);
  QMSAudioUnitWindowController* controller = windows.controller(slot);
  ASSERT_NE(controller, nullptr);
  auto* view = dynamic_cast<QMSAudioUnitX11View*>(controller->my_view());
  ASSERT_NE(view, nullptr) << "no window of the plug-in's own";
  // Zero means that no plug-in window exists, which is also what the view must report after the
  // unit stops.
  EXPECT_NE(view->pluginWindow(), 0u);
  EXPECT_GT(view->width(), 100);
  EXPECT_GT(view->height(), 100);
  QWidget* panel = controller->window();
  EXPECT_EQ(panel->size(), view->size());
  EXPECT_EQ(panel->windowTitle().toStdString(), unit->name());
  ASSERT_TRUE(spinUntil([&] { return panel->isVisible(); }));
  // The plug-in draws in its own time; on a loaded machine that can take a while.
  QImage image;
  // The result is not checked here: the last picture is kept first, so a run where nothing was
  // drawn still leaves an image to look at before the expectation fails.
  spinUntil(
      [&] {
        // Grabs from the screen because the plug-in paints into its own X window, which rendering
        // the Qt widget would not include.
        image = panel->screen()->grabWindow(panel->winId()).toImage();
        return colours(image) > 32;
      },
      std::chrono::seconds(30));
  keep(image, "plugin-window-dragonfly-room");
  EXPECT_GT(colours(image), 32) << "the plug-in drew nothing";

  // A parameter set elsewhere reaches the plug-in's window without trouble.
  std::vector<units::ParameterInfo> parameters;
  unit->parameterList(units::Scope::Global, &parameters);
  ASSERT_FALSE(parameters.empty());
  unit->setParameter(parameters.front().id, units::Scope::Global, 0, parameters.front().maxValue);
  spinUntil([] { return false; }, std::chrono::milliseconds(100));

  // Closed: hidden, the controller kept; shown again: the same one.
  windows.qms_close_audio_unit_window(slot);
  ASSERT_TRUE(spinUntil([&] { return !panel->isVisible(); }));
  windows.qms_show_audio_unit_window(slot, nullptr);
  // Closing only hides, so the pointer taken earlier stays valid and the same plug-in window comes
  // back.
  EXPECT_EQ(windows.controller(slot), controller);
  ASSERT_TRUE(spinUntil([&] { return panel->isVisible(); }));

  // The unit goes while its window is open (a graph torn down): the plug-in's window goes first.
  unit->uninitialize();
  EXPECT_EQ(view->pluginWindow(), 0u);
  // Runs the event loop with the plug-in's window gone but the panel still there, so that late
  // events meet that state before the slot is released.
  spinUntil([] { return false; }, std::chrono::milliseconds(100));
  windows.qms_release_audio_unit_window(slot);
  EXPECT_EQ(windows.controller(slot), nullptr);
}

TEST_F(PluginWindowTest, SlotWindowsAreMadeOnceAndOnlyForPlacedNodes) {
  Lv2World world(lv2test::mdaPath());
  auto unit = make(world, lv2test::kPiano);
  ASSERT_TRUE(unit);
  QMSAudioUnitWindows windows;
  // No node, or a node in no graph: nothing is shown.
  auto empty = std::make_shared<QMSAudioNodeInfo>();
  windows.qms_show_audio_unit_window(empty, nullptr);
  EXPECT_EQ(windows.controller(empty), nullptr);
  auto unplaced = std::make_shared<QMSAudioNodeInfo>();
  unplaced->setQms_audio_node(nodeNamed("MDA Piano"));
  windows.qms_show_audio_unit_window(unplaced, nullptr);
  EXPECT_EQ(windows.controller(unplaced), nullptr);

  auto slot = slotWith(unit);
  auto document = std::make_shared<FakeDocument>();
  windows.qms_show_audio_unit_window(slot, document);
  auto* first = windows.controller(slot);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(windows.document(slot), document);
  windows.qms_close_audio_unit_window(slot);
  // Closing forgets the document but keeps the controller, so a hidden window is no longer tied to
  // a document.
  EXPECT_EQ(windows.document(slot), nullptr);
  EXPECT_EQ(windows.controller(slot), first);
  EXPECT_NE(dynamic_cast<QMSAudioUnitGenericView*>(first->my_view()), nullptr);
  windows.qms_show_audio_unit_window(slot, nullptr);
  EXPECT_EQ(windows.controller(slot), first);
  windows.qms_release_audio_unit_window(slot);
  EXPECT_EQ(windows.controller(slot), nullptr);
  windows.qms_show_audio_unit_window(slot, nullptr);
  // Release destroyed the controller, so this one is new. It is only checked for null, since a new
  // object may get the old one's address.
  EXPECT_NE(windows.controller(slot), nullptr);

  // The slot holds another node now: its window shows that node's unit under its name.
  auto other = make(world, lv2test::kJX10);
  ASSERT_TRUE(other);
  // The slot object stays the same and only its node changes. A window set that looked at the slot
  // alone would go on showing the piano's unit under its old name.
  slot->setQms_audio_node(slotWith(other)->qms_audio_node());
  windows.qms_show_audio_unit_window(slot, document);
  auto* now = windows.controller(slot);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->qms_audio_node(), slot->qms_audio_node());
  EXPECT_EQ(now->window()->windowTitle().toStdString(), other->name());
  EXPECT_NE(now->window()->windowTitle().toStdString(), unit->name());
}

TEST_F(PluginWindowTest, AWindowAskedForBeforeItsUnitStartedShowsTheParametersOnceItHas) {
  Lv2World world(lv2test::mdaPath());
  auto unit = make(world, lv2test::kDelay);
  ASSERT_TRUE(unit);
  // Made but not started yet, as a unit on its way into the graph.
  unit->uninitialize();
  auto slot = slotWith(unit);
  QMSAudioUnitWindows windows;
  // Returns -1 when the slot has no window, which keeps that case apart from a window with no
  // sliders.
  const auto sliders = [&] {
    auto* controller = windows.controller(slot);
    return controller ? int(controller->window()->findChildren<QSlider*>().size()) : -1;
  };
  windows.qms_show_audio_unit_window(slot, nullptr);
  // Exactly 0 means that the window was made although the stopped unit offered no parameters.
  EXPECT_EQ(sliders(), 0);
  ASSERT_EQ(unit->initialize(), 0);
  // Shown again once the unit runs: its parameters are there.
  windows.qms_show_audio_unit_window(slot, nullptr);
  // The empty window must not be reused as it was: the second show has to build the sliders from
  // the unit that now runs.
  EXPECT_GE(sliders(), 5);
  EXPECT_TRUE(windows.controller(slot)->window()->isVisible());
  // A window made from the running unit is kept for later shows.
  auto* kept = windows.controller(slot);
  windows.qms_show_audio_unit_window(slot, nullptr);
  // The opposite case: a window that already has its parameters is not rebuilt, so pointers to it
  // survive another show.
  EXPECT_EQ(windows.controller(slot), kept);
}
