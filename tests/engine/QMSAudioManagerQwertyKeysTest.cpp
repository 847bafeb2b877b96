// The computer keyboard through Qt: key events with real X11 scan codes
// (evdev + 8) handed to a window the way the window system hands them in,
// through the application's key monitor, to the notes the keyboard sends.

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>
#include <QWindow>

#include "engine/core/QMSLogic.h"
#include "engine/QMSAudioManagerQwerty.h"
#include "platform/app/QtKeyMonitor.h"
#include "platform/app/Window.h"
#include "platform/base/UserDefaults.h"
#include "tests/support/KeyEvents.h"
#include "wrenlow/ui/WRLPreferenceWindow.h"

namespace {

using testsupport::spinUntil;

// The application, and the logic object the octave event goes through.
void application() {
  // The function-local static runs this once per process, however many tests call it. The defaults
  // are static as well, so they outlive the call that hands them to the logic object.
  static bool made = [] {
    testsupport::keyTestApplication();
    static base::UserDefaults defaults(base::UserDefaults::standardPath());
    QMSLogic::shared().InitializeLogic(defaults);
    return true;
  }();
  (void)made;
}

// Offers three kinds of focus: a slider, which takes no text, a line edit, where typing must stay
// typing, and a combo box, whose pop-up is a window of its own. Q_OBJECT in a source file needs
// the .moc include at the end.
class PianoWindow : public app::Window {
  Q_OBJECT
 public:
  PianoWindow() {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    slider = new QSlider(Qt::Horizontal);
    field = new QLineEdit;
    combo = new QComboBox;
    combo->addItems({"one", "two"});
    layout->addWidget(slider);
    layout->addWidget(field);
    layout->addWidget(combo);
    setCentralWidget(content);
    resize(320, 120);
  }
  QSlider* slider;
  QLineEdit* field;
  QComboBox* combo;
};

struct Note {
  bool on;
  int note;
  int velocity;
};

class Delegate : public QMSAudioManagerQwertyDelegate {
 public:
  // A command of another type than NoteOn is recorded with `on` false, so the tests read that as
  // the end of a note. The source kind is checked here for each batch, whichever test sent it.
  void qms_manager_midi_send_direct_commands_source(const MidiCommandList& commands, std::int64_t kind) override {
    EXPECT_EQ(kind, 2);
    for (const auto& command : commands)
      notes.push_back({command->type() == MidiCommandType::NoteOn, command->data1(), command->data2()});
  }
  // The project's consent is constant here, so where a test expects silence it comes from the
  // key's own path: focus, window or modifiers.
  bool qms_can_play_qwerty() override { return true; }
  std::vector<Note> notes;
};

// A helper of its own because ASSERT_TRUE needs a function returning void. A failure leaves only
// this helper; the calling test is marked failed but runs on.
void showAsKey(QWidget& window) { ASSERT_TRUE(testsupport::showAsKeyWindow(window)); }

class QwertyKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    // The X server would send presses only; these tests hand in the pairs
    // a server without detectable auto-repeat sends.
    monitor = std::make_shared<app::QtKeyMonitor>(app::QtKeyMonitor::Options{.askForDetectableAutoRepeat = false});
    // Installed before the keyboard registers its listener, so that the listener goes to this
    // monitor.
    app::KeyMonitor::install(monitor);
    qwerty = std::make_shared<QMSAudioManagerQwerty>(delegate, &delegate);
    qwerty->qms_register_keydown_qwerty_listener();
    window = std::make_unique<PianoWindow>();
    showAsKey(*window);
    // The slider edits no text, so presses play. With the focus in the line edit they would be
    // typed instead.
    window->slider->setFocus();
  }
  // The installed monitor is shared by the whole process, so it is taken out again after the
  // window and the keyboard are gone, and the next test starts without it.
  void TearDown() override {
    window.reset();
    qwerty.reset();
    app::KeyMonitor::install(nullptr);
  }

  void key(QWidget& target, QEvent::Type type, int evdev, ulong time, Qt::KeyboardModifiers modifiers = {},
           quint32 nativeModifiers = 0) {
    // Each event carries the text "x" whatever its key, so the note can follow only from the scan
    // code, and a text field that receives a press shows "x".
    testsupport::sendKey(target.windowHandle(), type, evdev, time, false, "x", modifiers, nativeModifiers);
  }
  void press(int evdev, ulong time) { key(*window, QEvent::KeyPress, evdev, time); }
  void release(int evdev, ulong time) { key(*window, QEvent::KeyRelease, evdev, time); }
  // Until the releases waiting for a pair have gone out.
  void settle() {
    const auto before = delegate.notes.size();
    // The result is ignored on purpose: with nothing left to come this waits the full 200 ms, and
    // an unexpected note ends the wait early and then fails the caller's count.
    spinUntil([&] { return delegate.notes.size() > before; }, std::chrono::milliseconds(200));
  }

  // Declared before the keyboard, which is built on a reference to it, so it is destroyed after
  // it.
  Delegate delegate;
  std::shared_ptr<app::QtKeyMonitor> monitor;
  std::shared_ptr<QMSAudioManagerQwerty> qwerty;
  std::unique_ptr<PianoWindow> window;
};

TEST_F(QwertyKeysTest, AHeldThroughAutoRepeatPairsSoundsOneNote) {
  press(KEY_A, 1000);
  // Thirteen pairs, at 1500, 1540 and so on to 1980. Release and press of a pair share one time
  // stamp, which marks them as repeat rather than as a real release and a new press.
  for (ulong time = 1500; time < 2000; time += 40) {
    release(KEY_A, time);
    press(KEY_A, time);
  }
  // No press follows with this time stamp, so this is the real release. It is held back for a
  // while in case a pair completes, hence the wait below.
  release(KEY_A, 2100);
  ASSERT_TRUE(spinUntil([&] { return delegate.notes.size() == 2; }, std::chrono::seconds(15)));
  // Two notes have arrived by now; this gives a wrongly unpaired release the time to show up as a
  // third.
  settle();
  ASSERT_EQ(delegate.notes.size(), 2u);
  EXPECT_TRUE(delegate.notes[0].on);
  EXPECT_EQ(delegate.notes[0].note, 60);
  EXPECT_EQ(delegate.notes[0].velocity, 100);
  EXPECT_FALSE(delegate.notes[1].on);
  EXPECT_EQ(delegate.notes[1].note, 60);
}

TEST_F(QwertyKeysTest, TheLettersPlayAnOctaveAndAHalfAndTheControlKeysShiftAndSoften) {
  const int letters[] = {KEY_A, KEY_W, KEY_S, KEY_E, KEY_D, KEY_F, KEY_T, KEY_G, KEY_Y,
                         KEY_H, KEY_U, KEY_J, KEY_K, KEY_O, KEY_L, KEY_P, KEY_SEMICOLON, KEY_APOSTROPHE};
  // The clock moves on by 10 before each event, so no release shares its time with the next press
  // and none is taken for a repeat.
  ulong time = 1000;
  for (int evdev : letters) {
    press(evdev, time += 10);
    release(evdev, time += 10);
  }
  // 18 keys with a note-on and a note-off each make 36 entries.
  ASSERT_TRUE(spinUntil([&] { return delegate.notes.size() == 36; }, std::chrono::seconds(15)));
  for (int i = 0; i < 18; ++i) {
    // Finding the presses at the even places also checks the order: a release that was held back
    // goes out before the next key's note. The notes climb by semitones from 60 for A to 77 for
    // the apostrophe.
    EXPECT_TRUE(delegate.notes[2 * i].on);
    EXPECT_EQ(delegate.notes[2 * i].note, 60 + i);
  }
  delegate.notes.clear();
  // X raises the base note from 60 to 72 and C lowers the velocity from 100 to 80; neither sends a
  // note.
  for (int evdev : {KEY_X, KEY_C}) {
    press(evdev, time += 10);
    release(evdev, time += 10);
  }
  press(KEY_A, time += 10);
  // A press is passed on within the call, unlike a release, so the count can be checked without
  // waiting.
  ASSERT_EQ(delegate.notes.size(), 1u);
  EXPECT_EQ(delegate.notes[0].note, 72);
  EXPECT_EQ(delegate.notes[0].velocity, 80);
  release(KEY_A, time += 10);
  // Back to the start values for the other tests of this process.
  for (int evdev : {KEY_Z, KEY_V}) {
    press(evdev, time += 10);
    release(evdev, time += 10);
  }
  // Both values are static in the keyboard class and outlive the fixture's instance; left changed,
  // they would shift the notes other tests expect.
  EXPECT_EQ(QMSAudioManagerQwerty::qms_qwerty_base_note(), 60);
  EXPECT_EQ(QMSAudioManagerQwerty::qms_qwerty_velocity(), 100);
}

TEST_F(QwertyKeysTest, KeysHeldWhenTheWindowLosesTheFocusEndAtOnce) {
  press(KEY_A, 1000);
  press(KEY_D, 1001);
  ASSERT_EQ(delegate.notes.size(), 2u);
  // Another window becomes key: the application says the first resigned key.
  QWidget other;
  showAsKey(other);
  // The change of focus arrives through the event loop, so the two note-offs have to be waited
  // for.
  ASSERT_TRUE(spinUntil([&] { return delegate.notes.size() == 4; }, std::chrono::seconds(15)));
  EXPECT_FALSE(delegate.notes[2].on);
  EXPECT_FALSE(delegate.notes[3].on);
  EXPECT_TRUE(qwerty->qms_qwerty_on_notes().empty());
  // The key-ups arrive later, at the other window: nothing more is sent.
  key(other, QEvent::KeyRelease, KEY_A, 1500);
  key(other, QEvent::KeyRelease, KEY_D, 1501);
  settle();
  EXPECT_EQ(delegate.notes.size(), 4u);
}

TEST_F(QwertyKeysTest, AKeyReleasedWhileATextFieldOrAPopUpHasTheFocusStillEndsItsNote) {
  press(KEY_A, 1000);
  window->field->setFocus();
  // The focus decides only whether a press may play. Were releases held to the same test, the note
  // begun on the slider would never end.
  release(KEY_A, 1100);
  ASSERT_TRUE(spinUntil([&] { return delegate.notes.size() == 2; }, std::chrono::seconds(15)));
  EXPECT_FALSE(delegate.notes[1].on);

  window->slider->setFocus();
  press(KEY_S, 2000);
  window->combo->showPopup();
  ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() != nullptr; }));
  EXPECT_EQ(delegate.notes.size(), 3u) << "the note sounds on while the pop-up is open";
  // An open pop-up receives the keyboard input itself, so the release is handed to its window and
  // not to the piano window.
  key(*QApplication::activePopupWidget(), QEvent::KeyRelease, KEY_S, 2100);
  ASSERT_TRUE(spinUntil([&] { return delegate.notes.size() == 4; }, std::chrono::seconds(15)));
  EXPECT_FALSE(delegate.notes[3].on);
  // S is the third key of the row after A and W, so 60 + 2 = 62.
  EXPECT_EQ(delegate.notes[3].note, 62);
  window->combo->hidePopup();
}

TEST_F(QwertyKeysTest, KeysHeldWhenTheApplicationResignsActiveEndAtOnce) {
  press(KEY_A, 1000);
  QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
  // sendEvent delivers before it returns, so the note-off is checked at once and without any
  // key-up.
  QCoreApplication::sendEvent(qApp, &inactive);
  ASSERT_EQ(delegate.notes.size(), 2u);
  EXPECT_FALSE(delegate.notes[1].on);
}

TEST_F(QwertyKeysTest, TypingIntoATextFieldOrThePreferencesOrWithModifiersPlaysNothing) {
  window->field->setFocus();
  // Waits until the focus has really moved; a press handed in earlier could still count as played
  // on the slider.
  ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == window->field; }));
  press(KEY_A, 1000);
  release(KEY_A, 1010);
  EXPECT_EQ(window->field->text(), "x") << "the key still reaches the field";
  // Takes the field out of the picture, so that the next three presses are decided by their
  // modifiers alone.
  window->field->clearFocus();
  key(*window, QEvent::KeyPress, KEY_S, 1020, Qt::ShiftModifier, 0x01);
  // Qt has no modifier for caps lock, so only the native X11 state carries it; the same holds for
  // num lock below.
  key(*window, QEvent::KeyPress, KEY_D, 1030, Qt::NoModifier, 0x02);  // caps lock on
  key(*window, QEvent::KeyPress, KEY_F, 1040, Qt::NoModifier, 0x10);  // num lock on: plays
  ASSERT_EQ(delegate.notes.size(), 1u);
  // 65 is F, five semitones above A. S would have given 62 and D 64, so the one note is the num
  // lock press.
  EXPECT_EQ(delegate.notes[0].note, 65);
  release(KEY_F, 1050);

  WRLPreferenceWindow preferences;
  showAsKey(preferences);
  // Cleared only once the preferences are key: F's note-off goes out at the latest when the piano
  // window loses the focus, and would otherwise count against the silence checked below.
  delegate.notes.clear();
  key(preferences, QEvent::KeyPress, KEY_G, 2000);
  key(preferences, QEvent::KeyRelease, KEY_G, 2010);
  settle();
  EXPECT_TRUE(delegate.notes.empty());
}

}  // namespace

#include "QMSAudioManagerQwertyKeysTest.moc"
