// The key monitor on Qt: key events handed to a window the way the window
// system hands them in, with real X11 scan codes (evdev + 8). On X11 (under
// Xvfb) the X server's detectable auto-repeat and keymap are used as well.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>
#include <QtGui/qevent.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/KeyCodes.h"
#include "platform/app/KeyboardLayout.h"
#include "platform/app/QtKeyMonitor.h"
#include "platform/app/Window.h"
#include "tests/support/KeyEvents.h"

namespace {

using testsupport::sendKey;
using testsupport::spinUntil;

// Sets the layout and leaves the other names at their defaults. A comma separates several layouts,
// as in "us,fr".
app::KeyboardLayout::Names layoutNamed(const char* layout) {
  app::KeyboardLayout::Names names;
  names.layout = layout;
  return names;
}

// True when Qt runs on its xcb platform plugin; checks that need an X server are left out
// otherwise.
bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Q_OBJECT gives the class its own name in Qt's meta-object, where the base class would otherwise
// be named; a test expects "KeyTestWindow" as the key window's class. Because the class sits in a
// .cpp file, the .moc include at the end is needed too.
class KeyTestWindow : public app::Window {
  Q_OBJECT
 public:
  KeyTestWindow() {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    slider = new QSlider(Qt::Horizontal);
    line = new QLineEdit;
    combo = new QComboBox;
    combo->addItems({"one", "two", "three"});
    layout->addWidget(slider);
    layout->addWidget(line);
    layout->addWidget(combo);
    setCentralWidget(content);
    resize(320, 200);
  }
  // These pointers own nothing: adding the widgets to the layout made them children of the content
  // widget, which deletes them.
  QSlider* slider;
  QLineEdit* line;
  QComboBox* combo;
};

// The part of a key event that the order checks need, short enough to compare whole sequences with
// KeyIs.
struct Seen {
  bool down;
  std::uint16_t keyCode;
  bool repeat;
  std::string characters;
};

class QtKeyMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::keyTestApplication();
    window = std::make_unique<KeyTestWindow>();
    // Key events go to the focused widget of the active window, so a window that cannot become
    // active ends the test here.
    ASSERT_TRUE(testsupport::showAsKeyWindow(*window));
    // The slider edits no text, so tests start from a focus that is not a text field; those that
    // need one move the focus themselves.
    window->slider->setFocus();
  }
  // The monitor goes first, so its callback can add no more events to the fixture while the window
  // is being torn down.
  void TearDown() override {
    monitor.reset();
    window.reset();
  }

  // Not part of SetUp because tests need different options. Each event is recorded twice, whole in
  // events and shortened in seen.
  void makeMonitor(app::QtKeyMonitor::Options options = {}) {
    monitor = std::make_unique<app::QtKeyMonitor>(options);
    monitor->addLocalMonitorForKeyEvents([this](const app::KeyEvent& event) {
      events.push_back(event);
      seen.push_back({event.type == app::KeyEvent::Type::KeyDown, event.keyCode, event.isARepeat, event.characters});
    });
  }

  // evdev is the kernel's key number, to which sendKey adds 8 for the X11 scan code: KEY_A is 30
  // and arrives as 38. time matters, as a release and a press are paired by equal stamps. qtRepeat
  // is the mark Qt itself puts on auto-repeat.
  void press(int evdev, ulong time, bool qtRepeat = false) {
    sendKey(window->windowHandle(), QEvent::KeyPress, evdev, time, qtRepeat);
  }
  void release(int evdev, ulong time, bool qtRepeat = false) {
    sendKey(window->windowHandle(), QEvent::KeyRelease, evdev, time, qtRepeat);
  }

  std::unique_ptr<KeyTestWindow> window;
  std::unique_ptr<app::QtKeyMonitor> monitor;
  // Cleared separately from seen: a test that empties one and counts on the other still finds the
  // older entries there.
  std::vector<app::KeyEvent> events;
  std::vector<Seen> seen;
};

// Compares three fields and leaves characters out. With the empty description, gMock builds the
// failure text from the matcher's name and its arguments.
MATCHER_P3(KeyIs, down, keyCode, repeat, "") {
  return arg.down == down && arg.keyCode == keyCode && arg.repeat == repeat;
}

TEST_F(QtKeyMonitorTest, ScanCodesNameThePhysicalKeys) {
  makeMonitor();
  // Kernel key number on the left, the key code the application uses on the right; KEY_W, for
  // instance, has to come out as 13.
  const std::pair<int, std::uint16_t> keys[] = {
      {KEY_A, 0},  {KEY_W, 13}, {KEY_S, 1},  {KEY_E, 14}, {KEY_D, 2},          {KEY_F, 3},
      {KEY_T, 17}, {KEY_G, 5},  {KEY_Y, 16}, {KEY_H, 4},  {KEY_U, 32},         {KEY_J, 38},
      {KEY_K, 40}, {KEY_O, 31}, {KEY_L, 37}, {KEY_P, 35}, {KEY_SEMICOLON, 41}, {KEY_APOSTROPHE, 39},
      {KEY_Z, 6},  {KEY_X, 7},  {KEY_C, 8},  {KEY_V, 9},  {KEY_B, 11},         {KEY_KP5, 0x57},
  };
  ulong time = 1000;
  for (const auto& [evdev, keyCode] : keys) {
    SCOPED_TRACE(evdev);
    seen.clear();
    // Time moves on with each event, so that no release shares its stamp with the next press and
    // gets taken for auto-repeat.
    press(evdev, time += 10);
    release(evdev, time += 10);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_THAT(seen[0], KeyIs(true, keyCode, false));
    EXPECT_THAT(seen[1], KeyIs(false, keyCode, false));
    // "a" is expected even for KEY_W: the characters come with the event, while the key code is
    // taken from the scan code.
    EXPECT_EQ(seen[0].characters, "a");
    // The table has to work backwards as well, since looking up a key code's characters starts
    // from the code.
    EXPECT_EQ(app::evdevForKeyCode(keyCode), evdev);
  }
  EXPECT_EQ(events.back().keyWindowClass, "KeyTestWindow");
  // A key of no known position, and one without a scan code at all.
  seen.clear();
  press(KEY_PROG1, time += 10);
  // -8 plus the offset of 8 makes scan code 0. Both odd keys are still reported, with kNoKeyCode
  // rather than dropped.
  sendKey(window->windowHandle(), QEvent::KeyPress, -8, time += 10);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].keyCode, app::kNoKeyCode);
  EXPECT_EQ(seen[1].keyCode, app::kNoKeyCode);
}

TEST_F(QtKeyMonitorTest, EveryKeyIsSeenOnceAndStillReachesTheFocusedView) {
  makeMonitor();
  window->line->setFocus();
  // The focus may change only once the event loop has run, and a key sent earlier would go to the
  // slider.
  ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == window->line; }));
  press(KEY_A, 1000);
  release(KEY_A, 1010);
  // Qt hands a key first to the window and then to the focused widget. Two entries for a press and
  // a release show that the monitor counts each once, and the text "a" that it does not swallow
  // them.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(window->line->text(), "a");
  EXPECT_TRUE(events[0].firstResponderEditsText);
}

TEST_F(QtKeyMonitorTest, AnAutoRepeatPairWithoutDetectableAutoRepeatIsOneHeldKey) {
  makeMonitor({.askForDetectableAutoRepeat = false});
  if (!onX11()) GTEST_SKIP() << "pairs of one time stamp come from X11 only";
  // Without detectable auto-repeat, a release is held back until it is clear whether a press of
  // the same stamp follows.
  ASSERT_TRUE(monitor->pairsReleases());
  press(KEY_A, 1000);
  // The X server repeats: a release and a press of one time stamp, the press
  // not yet queued when the release is handled, so Qt marks neither.
  for (ulong time : {1500ul, 1540ul, 1580ul}) {
    // The release of 1500 is held; the press of 1500 then cancels it and is reported as a repeat.
    // Three such pairs add three repeats and no release.
    release(KEY_A, time);
    press(KEY_A, time);
  }
  // No press of stamp 1600 follows, so this one is real. It is delivered later from the event
  // loop, which makes the count go from 4 to 5.
  release(KEY_A, 1600);
  EXPECT_EQ(seen.size(), 4u) << "the last release waits for a press that may pair with it";
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 5; }, std::chrono::seconds(15)));
  EXPECT_THAT(seen, testing::ElementsAre(KeyIs(true, 0, false), KeyIs(true, 0, true), KeyIs(true, 0, true),
                                         KeyIs(true, 0, true), KeyIs(false, 0, false)));

  // A press of another time stamp after a release is a new press; another
  // key's event delivers a waiting release first.
  seen.clear();
  // S goes up at 2100 and is held; the press at 2101 has another stamp, so the release goes out
  // and the press is new. The release at 2200 is held until D's release at 2201 pushes it out, and
  // D's own follows after the wait: six events.
  press(KEY_S, 2000);
  release(KEY_S, 2100);
  press(KEY_S, 2101);
  press(KEY_D, 2102);
  release(KEY_S, 2200);
  release(KEY_D, 2201);
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 6; }, std::chrono::seconds(15)));
  EXPECT_THAT(seen, testing::ElementsAre(KeyIs(true, 1, false), KeyIs(false, 1, false), KeyIs(true, 1, false),
                                         KeyIs(true, 2, false), KeyIs(false, 1, false), KeyIs(false, 2, false)));
}

TEST_F(QtKeyMonitorTest, APairQtMarkedAsRepeatKeepsTheKeyHeld) {
  makeMonitor();
  press(KEY_A, 1000);
  // The last argument sets Qt's repeat mark. A marked release is dropped and a marked press
  // becomes a repeat, so six events sent give four reported.
  release(KEY_A, 1500, true);
  press(KEY_A, 1500, true);
  release(KEY_A, 1540, true);
  press(KEY_A, 1540, true);
  release(KEY_A, 1600);
  // Where releases are not paired, the last one has been delivered already and there is nothing to
  // wait for.
  if (monitor->pairsReleases()) {
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 4; }, std::chrono::seconds(15)));
  }
  EXPECT_THAT(seen, testing::ElementsAre(KeyIs(true, 0, false), KeyIs(true, 0, true), KeyIs(true, 0, true),
                                         KeyIs(false, 0, false)));
}

TEST_F(QtKeyMonitorTest, WithDetectableAutoRepeatRepeatsArePressesOfAHeldKey) {
  makeMonitor();
  if (!onX11()) GTEST_SKIP() << "X11 only";
  // Xvfb's XKB supports it: the X server now sends presses only.
  ASSERT_TRUE(monitor->detectableAutoRepeat());
  // The two ways exclude each other: when the server sends no releases during a repeat, holding a
  // release back would only delay it.
  EXPECT_FALSE(monitor->pairsReleases());
  press(KEY_A, 1000);
  // Not marked by Qt, so the monitor can tell it is a repeat only from remembering that A is still
  // down.
  press(KEY_A, 1500);
  press(KEY_A, 1540);
  release(KEY_A, 1600);
  // Nothing waits: the release is delivered at once.
  EXPECT_THAT(seen, testing::ElementsAre(KeyIs(true, 0, false), KeyIs(true, 0, true), KeyIs(true, 0, true),
                                         KeyIs(false, 0, false)));
  // The release ended the hold, so the same key counts as newly pressed.
  press(KEY_A, 1700);
  EXPECT_THAT(seen.back(), KeyIs(true, 0, false));
}

TEST_F(QtKeyMonitorTest, KeysHeldWhenTheApplicationLosesTheFocusAreForgotten) {
  makeMonitor({.askForDetectableAutoRepeat = false});
  press(KEY_A, 1000);
  press(KEY_S, 1001);
  release(KEY_S, 1100);  // waits for a pair where releases are paired
  // Sent straight to the application object, this reports the loss of focus without the window
  // really giving it up.
  QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
  QCoreApplication::sendEvent(qApp, &inactive);
  // The waiting release went out at once; A's release goes to another program.
  ASSERT_EQ(seen.size(), 3u);
  // Three events: A down, S down, S up. A was still held and gets no release of its own.
  EXPECT_THAT(seen[2], KeyIs(false, 1, false));
  QApplicationStateChangeEvent active(Qt::ApplicationActive);
  QCoreApplication::sendEvent(qApp, &active);
  // Pressed again after coming back, A is a new press, not a repeat.
  press(KEY_A, 5000);
  ASSERT_EQ(seen.size(), 4u);
  // Had A been remembered as held, this press would be reported as a repeat.
  EXPECT_THAT(seen[3], KeyIs(true, 0, false));
}

TEST_F(QtKeyMonitorTest, AKeyReleasedWhileASliderOrAPopUpHasTheFocusIsSeen) {
  makeMonitor();
  window->line->setFocus();
  press(KEY_A, 1000);
  window->slider->setFocus();
  // Pressed in the line edit, released on the slider: the monitor has to match the two by key,
  // whatever widget has the focus.
  release(KEY_A, 1100);
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 2; }, std::chrono::seconds(15)));
  EXPECT_THAT(seen[1], KeyIs(false, 0, false));

  seen.clear();
  press(KEY_S, 2000);
  window->combo->showPopup();
  ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() != nullptr; }));
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_TRUE(popup->windowHandle());
  // The pop-up is a window of its own, so the event goes to its handle; release() would send it to
  // the main window.
  sendKey(popup->windowHandle(), QEvent::KeyRelease, KEY_S, 2100);
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 2; }, std::chrono::seconds(15)));
  EXPECT_THAT(seen[1], KeyIs(false, 1, false));
  window->combo->hidePopup();
}

TEST_F(QtKeyMonitorTest, TheFocusedViewSaysWhetherItEditsText) {
  makeMonitor();
  auto* readOnlyLine = new QLineEdit;
  readOnlyLine->setReadOnly(true);
  auto* readOnlyText = new QPlainTextEdit;
  readOnlyText->setReadOnly(true);
  auto* editableCombo = new QComboBox;
  editableCombo->setEditable(true);
  // Covers editable and read-only forms of a widget, since its class alone does not tell whether
  // it takes text.
  struct Case {
    const char* name;
    QWidget* focus;
    bool editsText;
  } cases[] = {
      {"line edit", window->line, true},
      {"read-only line edit", readOnlyLine, false},
      {"text edit", new QTextEdit, true},
      {"read-only text", readOnlyText, false},
      {"date picker", new QDateTimeEdit, true},
      {"spin box", new QSpinBox, true},
      {"editable combo box", editableCombo, true},
      {"pop-up button", window->combo, false},
      {"slider", window->slider, false},
  };
  auto* layout = static_cast<QVBoxLayout*>(window->centralWidget()->layout());
  // The widgets created here have no parent yet. Adding them to the layout shows them in the
  // window and hands them over to be deleted with it; those already in the window are passed over.
  for (const Case& c : cases)
    if (c.focus->parentWidget() == nullptr) layout->addWidget(c.focus);
  ulong time = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // setFocus() is repeated on each try, as a widget just added may not accept it at once. A
    // composite widget may pass the focus to a child, so a descendant counts too.
    ASSERT_TRUE(spinUntil([&] {
      c.focus->setFocus();
      QWidget* focus = QApplication::focusWidget();
      return focus && (focus == c.focus || c.focus->isAncestorOf(focus));
    }));
    events.clear();
    press(KEY_A, time += 10);
    release(KEY_A, time += 10);
    // Waiting for the release as well keeps a held one from turning up in the next case.
    ASSERT_TRUE(spinUntil([&] { return events.size() == 2; }, std::chrono::seconds(15)));
    EXPECT_EQ(events[0].firstResponderEditsText, c.editsText);
  }
  // The identifier of the key window is its object name.
  window->setObjectName("AmbrelZezevAccount");
  events.clear();
  press(KEY_S, time += 10);
  // Only a press was sent, and presses are not held back, so no waiting is needed.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].keyWindowIdentifier, app::kAccountWindowIdentifier);
}

TEST_F(QtKeyMonitorTest, ModifiersTakeTheirFlagsAndNumLockNone) {
  makeMonitor();
  // Caps lock appears in the native mask alone, as Qt has no modifier for it. Num lock and keypad
  // share native 0x10 and differ only in Qt's modifiers, so both sources have to be consulted. In
  // the last case 0x03 is 0x01 | 0x02, and both flags are expected.
  struct Case {
    const char* name;
    Qt::KeyboardModifiers modifiers;
    quint32 nativeModifiers;
    std::uint64_t flags;
  } cases[] = {
      {"none", Qt::NoModifier, 0, 0},
      {"num lock on", Qt::NoModifier, 0x10, 0},
      {"caps lock on", Qt::NoModifier, 0x02, app::kKeyModifierCapsLock},
      {"shift", Qt::ShiftModifier, 0x01, app::kKeyModifierShift},
      {"control", Qt::ControlModifier, 0x04, app::kKeyModifierControl},
      {"alt", Qt::AltModifier, 0x08, app::kKeyModifierOption},
      {"alt gr", Qt::GroupSwitchModifier, 0x80, app::kKeyModifierOption},
      {"super", Qt::MetaModifier, 0x40, app::kKeyModifierCommand},
      {"keypad", Qt::KeypadModifier, 0x10, app::kKeyModifierNumericPad},
      {"shift with caps lock", Qt::ShiftModifier, 0x03, app::kKeyModifierShift | app::kKeyModifierCapsLock},
  };
  ulong time = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    // Called directly because press() and release() have no parameters for modifiers.
    sendKey(window->windowHandle(), QEvent::KeyPress, KEY_A, time += 10, false, "a", c.modifiers, c.nativeModifiers);
    sendKey(window->windowHandle(), QEvent::KeyRelease, KEY_A, time += 10, false, "a", c.modifiers,
            c.nativeModifiers);
    ASSERT_TRUE(spinUntil([&] { return events.size() == 2; }, std::chrono::seconds(15)));
    EXPECT_EQ(events[0].modifierFlags, c.flags);
  }
}

TEST(KeyboardLayoutTest, CharactersFollowTheLayout) {
  struct Case {
    const char* layout;
    int evdev;
    // nullopt is for a key that types nothing, such as shift; it is not the same as an empty
    // string.
    std::optional<std::string> characters;
  } cases[] = {
      {"us", KEY_A, "a"},         {"us", KEY_SEMICOLON, ";"}, {"us", KEY_APOSTROPHE, "'"},
      {"fr", KEY_A, "q"},         {"fr", KEY_SEMICOLON, "m"}, {"de", KEY_Y, "z"},
      {"de", KEY_SEMICOLON, "ö"}, {"us", KEY_LEFTSHIFT, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.evdev));
    auto layout = app::KeyboardLayout::fromNames(layoutNamed(c.layout));
    // A layout the system cannot build gives no object, and the next line would use it.
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->charactersForEvdev(static_cast<std::uint16_t>(c.evdev)), c.characters);
  }
  // Of two layouts, the active one answers.
  auto both = app::KeyboardLayout::fromNames(layoutNamed("us,fr"));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->layoutCount(), 2u);
  // Indexes start at 0, so 1 selects "fr", where KEY_A types "q" instead of the "a" of "us".
  both->setLayoutIndex(1);
  EXPECT_EQ(both->charactersForEvdev(KEY_A), std::optional<std::string>("q"));
  both->setLayoutIndex(7);  // no such layout: unchanged
  EXPECT_EQ(both->layoutIndex(), 1u);
}

TEST(KeyboardLayoutTest, TheSystemConfigurationIsRead) {
  // The sample mixes double and single quotes, which must both be stripped, and has a comment line
  // and a BACKSPACE entry that belong to none of the fields.
  const auto names = app::KeyboardLayout::namesFromKeyboardConfig(
      "# KEYBOARD CONFIGURATION FILE\nXKBMODEL=\"pc105\"\nXKBLAYOUT='de'\nXKBVARIANT=\"nodeadkeys\"\n"
      "XKBOPTIONS=\"\"\nBACKSPACE=\"guess\"\n");
  EXPECT_EQ(names.model, "pc105");
  EXPECT_EQ(names.layout, "de");
  EXPECT_EQ(names.variant, "nodeadkeys");
  EXPECT_EQ(names.options, "");
  // The sample never mentions rules, so this field keeps its default.
  EXPECT_EQ(names.rules, "");
}

TEST_F(QtKeyMonitorTest, CharactersOfAKeyCodeComeFromTheLayout) {
  makeMonitor();
  if (onX11()) {
    // The X server's own keymap: Xvfb's is a US layout.
    EXPECT_EQ(monitor->charactersForKeyCode(0), std::optional<std::string>("a"));
    EXPECT_EQ(monitor->charactersForKeyCode(41), std::optional<std::string>(";"));
  }
  // A layout set by hand takes the place of the server's keymap, so the checks from here on hold
  // on any platform. Key code 0 is KEY_A, which types "q" in French.
  monitor->setLayout(app::KeyboardLayout::fromNames(layoutNamed("fr")));
  EXPECT_EQ(monitor->charactersForKeyCode(0), std::optional<std::string>("q"));
  EXPECT_EQ(monitor->charactersForKeyCode(app::kNoKeyCode), std::nullopt);
  EXPECT_EQ(monitor->charactersForKeyCode(0x34), std::nullopt);  // no key has this code
}

}  // namespace

#include "QtKeyMonitorTest.moc"
