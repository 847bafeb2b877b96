// The computer keyboard's engine half, driven through the test key monitor.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSLogic.h"
#include "engine/QMSAudioManagerQwerty.h"
#include "engine/records/QMSMIDINoteOffCommand.h"
#include "engine/records/QMSMIDINoteOnCommand.h"
#include "engine/records/QMSScheduleCommands.h"
#include "platform/app/InProcessKeyMonitor.h"
#include "platform/app/WindowEvents.h"
#include "platform/base/UserDefaults.h"

namespace {

// Positions in the macOS virtual key numbering, not evdev codes as in the tests through Qt. A, W,
// S and K play 0, 1, 2 and 12 semitones above the base note; B plays nothing.
constexpr std::uint16_t kA = 0, kS = 1, kW = 13, kK = 40, kB = 11;

// One command as the delegate received it, with the source kind of its batch. `event` is the key
// event behind the command and is null when a loss of focus ended the note.
struct Sent {
  bool on;
  int note;
  int velocity;
  int channel;
  std::int64_t kind;
  std::shared_ptr<const QMSMIDICommandKeyEvent> event;
};

class RecordingDelegate : public QMSAudioManagerQwertyDelegate {
 public:
  // Each call adds one batch size, so a test can tell two batches of one command from one batch of
  // two. The channel is the low half of the status byte: 0x90 gives channel 0.
  void qms_manager_midi_send_direct_commands_source(const MidiCommandList& commands, std::int64_t kind) override {
    batchSizes.push_back(commands.size());
    for (const auto& command : commands) {
      if (const auto* on = command->as<QMSMIDINoteOnCommand>())
        sent.push_back({true, on->data1(), on->data2(), on->statusByte() & 0x0F, kind, on->qms_event()});
      else if (const auto* off = command->as<QMSMIDINoteOffCommand>())
        sent.push_back({false, off->data1(), off->data2(), off->statusByte() & 0x0F, kind, off->qms_event()});
      else
        ADD_FAILURE() << "not a computer-keyboard command";
    }
  }
  // Read afresh whenever it is asked, so a test can withdraw the consent while a key is held.
  bool qms_can_play_qwerty() override { return canPlay; }

  bool canPlay = true;
  std::vector<Sent> sent;
  std::vector<std::size_t> batchSizes;
};

// The plain press that passes each gate: no modifiers, no repeat, a document window in front.
// Tests change one field of it to see what that field does.
app::KeyEvent keyDown(std::uint16_t keyCode) {
  app::KeyEvent event;
  event.type = app::KeyEvent::Type::KeyDown;
  event.keyCode = keyCode;
  event.keyWindowClass = "QMSDocumentWindow";
  return event;
}

app::KeyEvent keyUp(std::uint16_t keyCode) {
  // Built from the press so that both halves name the same key and window.
  app::KeyEvent event = keyDown(keyCode);
  event.type = app::KeyEvent::Type::KeyUp;
  return event;
}

class QwertyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The logic object is shared by the process, so it is set up for the first test only, with
    // defaults that live on as statics.
    static bool initialized = false;
    if (!initialized) {
      static base::UserDefaults defaults(base::UserDefaults::standardPath());
      QMSLogic::shared().InitializeLogic(defaults);
      initialized = true;
    }
    app::KeyMonitor::install(monitor);
    qwerty = std::make_shared<QMSAudioManagerQwerty>(delegate, &delegate);
    // The keyboard listens on the fixture's own center, so a test can post a loss of focus itself
    // without a real window.
    qwerty->qms_register_keydown_qwerty_listener(center);
    // The base note and velocity are shared by the whole run: bring them back
    // to their start values through the keys themselves.
    for (int i = 0; i < 8; ++i) qwerty->qms_qwerty_shift_octave(-1);
    // The steps down end at 24 from wherever the last test left off: even from the top, 98, seven
    // are enough. Three up then give 36, 48 and 60.
    for (int i = 0; i < 3; ++i) qwerty->qms_qwerty_shift_octave(+1);
    // From the highest velocity, 127, six steps reach the floor of 20 and the seventh changes
    // nothing. Four steps up give 40, 60, 80 and 100.
    for (int i = 0; i < 7; ++i) press(QMSAudioManagerQwerty::kVelocityDownKeyCode);
    for (int i = 0; i < 4; ++i) press(QMSAudioManagerQwerty::kVelocityUpKeyCode);
    ASSERT_EQ(QMSAudioManagerQwerty::qms_qwerty_base_note(), 60);
    ASSERT_EQ(QMSAudioManagerQwerty::qms_qwerty_velocity(), 100);

    listener = std::make_shared<int>(0);
    // Added only after the values are reset, so the steps above leave nothing in `octaves`.
    QMSLogic::shared().qms_notification_center()->wl_listen_event_key_block(
        listener, p_changed_qwerty_octave, [this](const WRLEvent& event) {
          const auto* value = event.wl_bag_as<std::int64_t>();
          // An event without a 64-bit integer is recorded as -1000, which no expected list
          // contains, so it fails the comparison instead of going unnoticed.
          octaves.push_back(value ? *value : -1000);
          EXPECT_EQ(event.sender(), &delegate);
        });
  }
  void TearDown() override {
    // The keyboard goes while its monitor is still installed, then the process-wide monitor is
    // cleared for the next test.
    qwerty.reset();
    app::KeyMonitor::install(nullptr);
  }

  // The test monitor hands the event over within the call, so results can be checked on the next
  // line.
  void press(std::uint16_t keyCode) { monitor->deliver(keyDown(keyCode)); }
  void release(std::uint16_t keyCode) { monitor->deliver(keyUp(keyCode)); }

  RecordingDelegate delegate;
  base::NotificationCenter center;
  std::shared_ptr<app::InProcessKeyMonitor> monitor = std::make_shared<app::InProcessKeyMonitor>();
  std::shared_ptr<QMSAudioManagerQwerty> qwerty;
  std::shared_ptr<int> listener;
  std::vector<std::int64_t> octaves;
};

TEST_F(QwertyTest, AHeldKeyPlaysOneNoteOnAndItsReleaseOneNoteOff) {
  press(kA);
  auto repeat = keyDown(kA);
  repeat.isARepeat = true;
  monitor->deliver(repeat);
  monitor->deliver(repeat);
  press(kA);  // a second key-down of a held key plays nothing either
  ASSERT_EQ(delegate.sent.size(), 1u);
  release(kA);
  ASSERT_EQ(delegate.sent.size(), 2u);
  release(kA);  // nothing is held any more
  ASSERT_EQ(delegate.sent.size(), 2u);

  // Taken after the last command has arrived, as a growing vector would move its elements and
  // leave the reference dangling.
  const Sent& on = delegate.sent[0];
  EXPECT_TRUE(on.on);
  EXPECT_EQ(on.note, 60);
  EXPECT_EQ(on.velocity, 100);
  EXPECT_EQ(on.channel, 0);
  EXPECT_EQ(on.kind, QMS_SOURCE_COMPUTER_KEYBOARD);
  ASSERT_TRUE(on.event);
  EXPECT_EQ(on.event->keyCode, kA);
  const Sent& off = delegate.sent[1];
  EXPECT_FALSE(off.on);
  EXPECT_EQ(off.note, 60);
  EXPECT_EQ(off.velocity, 0);
  EXPECT_EQ(off.channel, 0);
  EXPECT_EQ(off.kind, QMS_SOURCE_COMPUTER_KEYBOARD);
  ASSERT_TRUE(off.event);
  // The note-on and the note-off went out as two batches of one command each.
  EXPECT_EQ(delegate.batchSizes, (std::vector<std::size_t>{1, 1}));
  EXPECT_TRUE(qwerty->qms_qwerty_on_notes().empty());
}

// Each row changes one thing about a plain press of A and says whether it still plays. The
// modifier rows show where the line runs: bits above the low 16 block the key, even one without a
// name here, while the low 16 are ignored.
TEST_F(QwertyTest, KeyDownGatingRules) {
  struct Case {
    const char* name;
    // Applied to the press before it is delivered; the release copies the result, so it has the
    // same key code.
    std::function<void(app::KeyEvent&)> change;
    bool canPlay;
    bool plays;
  };
  const Case cases[] = {
      {"plain key in a document window", [](app::KeyEvent&) {}, true, true},
      {"no key window", [](app::KeyEvent& e) { e.keyWindowClass.clear(); }, true, true},
      {"a plug-in window", [](app::KeyEvent& e) { e.keyWindowClass = "QMSAudioUnitWindow"; }, true, true},
      {"automatic repeat", [](app::KeyEvent& e) { e.isARepeat = true; }, true, false},
      {"editable text has the focus", [](app::KeyEvent& e) { e.firstResponderEditsText = true; }, true, false},
      {"preference window", [](app::KeyEvent& e) { e.keyWindowClass = app::kPreferenceWindowClass; }, true, false},
      {"account window", [](app::KeyEvent& e) { e.keyWindowIdentifier = app::kAccountWindowIdentifier; }, true,
       false},
      {"another identifier", [](app::KeyEvent& e) { e.keyWindowIdentifier = "TLRecordingsWindow"; }, true, true},
      {"caps lock", [](app::KeyEvent& e) { e.modifierFlags = app::kKeyModifierCapsLock; }, true, false},
      {"shift", [](app::KeyEvent& e) { e.modifierFlags = app::kKeyModifierShift; }, true, false},
      {"control", [](app::KeyEvent& e) { e.modifierFlags = app::kKeyModifierControl; }, true, false},
      {"option", [](app::KeyEvent& e) { e.modifierFlags = app::kKeyModifierOption; }, true, false},
      {"command", [](app::KeyEvent& e) { e.modifierFlags = app::kKeyModifierCommand; }, true, false},
      {"numeric pad", [](app::KeyEvent& e) { e.modifierFlags = app::kKeyModifierNumericPad; }, true, false},
      {"help", [](app::KeyEvent& e) { e.modifierFlags = app::kKeyModifierHelp; }, true, false},
      {"function", [](app::KeyEvent& e) { e.modifierFlags = app::kKeyModifierFunction; }, true, false},
      {"a high device-independent bit", [](app::KeyEvent& e) { e.modifierFlags = 1ull << 31; }, true, false},
      {"device-dependent bits only", [](app::KeyEvent& e) { e.modifierFlags = 0xFFFF; }, true, true},
      {"project refuses the computer keyboard", [](app::KeyEvent&) {}, false, false},
      {"a key of no note", [](app::KeyEvent& e) { e.keyCode = kB; }, true, false},
      {"a key without key code", [](app::KeyEvent& e) { e.keyCode = app::kNoKeyCode; }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows share one keyboard and one delegate, so each starts from an empty list.
    delegate.sent.clear();
    delegate.canPlay = c.canPlay;
    app::KeyEvent down = keyDown(kA);
    c.change(down);
    monitor->deliver(down);
    EXPECT_EQ(delegate.sent.size(), c.plays ? 1u : 0u);
    // A key-up passes no test: whatever holds now, the note played ends.
    delegate.canPlay = false;
    app::KeyEvent up = down;
    up.type = app::KeyEvent::Type::KeyUp;
    up.modifierFlags = app::kKeyModifierShift;
    up.firstResponderEditsText = true;
    up.keyWindowClass = app::kPreferenceWindowClass;
    monitor->deliver(up);
    // A refused press must leave nothing for its release to end, hence 0 and not 1.
    EXPECT_EQ(delegate.sent.size(), c.plays ? 2u : 0u);
    if (c.plays) {
      EXPECT_FALSE(delegate.sent.back().on);
    }
    EXPECT_TRUE(qwerty->qms_qwerty_on_notes().empty());
  }
  // The control keys are gated the same way.
  delegate.canPlay = true;
  // Had shift let the octave key through, the base note would now be 72.
  auto shifted = keyDown(QMSAudioManagerQwerty::kOctaveUpKeyCode);
  shifted.modifierFlags = app::kKeyModifierShift;
  monitor->deliver(shifted);
  EXPECT_EQ(QMSAudioManagerQwerty::qms_qwerty_base_note(), 60);
}

TEST_F(QwertyTest, OctaveKeysRunWithinTheirBoundsAndAnnounceEachChange) {
  for (int i = 0; i < 5; ++i) press(QMSAudioManagerQwerty::kOctaveUpKeyCode);
  // Five presses but four announcements: 96 + 12 is cut to 98, and the fifth press changes nothing
  // and so announces nothing.
  EXPECT_EQ(octaves, (std::vector<std::int64_t>{72, 84, 96, 98}));
  octaves.clear();
  for (int i = 0; i < 8; ++i) press(QMSAudioManagerQwerty::kOctaveDownKeyCode);
  // Counted from 98, not 96, so the steps run 86, 74 and so on to 26. 26 - 12 is cut to 24, and
  // the eighth press stays silent.
  EXPECT_EQ(octaves, (std::vector<std::int64_t>{86, 74, 62, 50, 38, 26, 24}));
  EXPECT_EQ(QMSAudioManagerQwerty::qms_qwerty_base_note(), 24);
  // The octave keys play nothing themselves.
  EXPECT_TRUE(delegate.sent.empty());
  press(kK);
  ASSERT_EQ(delegate.sent.size(), 1u);
  // K lies an octave above A, so 24 + 12 = 36.
  EXPECT_EQ(delegate.sent[0].note, 36);
}

TEST_F(QwertyTest, VelocityKeysStepByTwentyWithinTheirBounds) {
  std::vector<int> seen;
  for (int i = 0; i < 2; ++i) {
    press(QMSAudioManagerQwerty::kVelocityUpKeyCode);
    seen.push_back(QMSAudioManagerQwerty::qms_qwerty_velocity());
  }
  for (int i = 0; i < 7; ++i) {
    press(QMSAudioManagerQwerty::kVelocityDownKeyCode);
    seen.push_back(QMSAudioManagerQwerty::qms_qwerty_velocity());
  }
  // 120 + 20 is cut to 127, and the way down starts from there: 107 and so on to 27, then 7 is
  // raised to 20, where the last press stays.
  EXPECT_EQ(seen, (std::vector<int>{120, 127, 107, 87, 67, 47, 27, 20, 20}));
  press(kA);
  ASSERT_EQ(delegate.sent.size(), 1u);
  EXPECT_EQ(delegate.sent[0].velocity, 20);
}

// The keyboard keeps the note each held key started and ends that one. Worked out afresh at the
// release, A would end 72 after the shift and leave 60 sounding.
TEST_F(QwertyTest, AReleaseEndsTheNotePlayedEvenAfterAnOctaveShift) {
  press(kA);
  press(QMSAudioManagerQwerty::kOctaveUpKeyCode);
  release(kA);
  press(kA);
  ASSERT_EQ(delegate.sent.size(), 3u);
  EXPECT_EQ(delegate.sent[1].note, 60);
  EXPECT_FALSE(delegate.sent[1].on);
  EXPECT_EQ(delegate.sent[2].note, 72);
  EXPECT_TRUE(delegate.sent[2].on);
}

TEST_F(QwertyTest, LosingTheFocusReleasesEveryHeldKeyAtOnce) {
  // Either notification alone must release the keys; the second round also shows that the keyboard
  // plays on after the first.
  for (const char* notification : {app::kWindowDidResignKeyNotification, app::kApplicationWillResignActiveNotification}) {
    SCOPED_TRACE(notification);
    delegate.sent.clear();
    press(kA);
    press(kW);
    press(kS);
    center.post(notification);
    // Three note-ons and three note-offs, all sent before post() returns.
    ASSERT_EQ(delegate.sent.size(), 6u);
    std::vector<int> ended;
    for (std::size_t i = 3; i < 6; ++i) {
      EXPECT_FALSE(delegate.sent[i].on);
      EXPECT_FALSE(delegate.sent[i].event) << "a release of all keys carries no key event";
      ended.push_back(delegate.sent[i].note);
    }
    // Sorted because the order in which held keys are released does not matter; only that A, W and
    // S all end.
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(ended, (std::vector<int>{60, 61, 62}));
    EXPECT_TRUE(qwerty->qms_qwerty_on_notes().empty());
    // The key-ups that come later find nothing held.
    release(kA);
    release(kW);
    release(kS);
    EXPECT_EQ(delegate.sent.size(), 6u);
  }
}

TEST_F(QwertyTest, AKeyPressedBeforeTheProjectRefusedTheKeyboardStillEndsItsNote) {
  press(kA);
  delegate.canPlay = false;
  // Refused, so S is not held and its release sends nothing. Of the four key events only the press
  // and the release of A send a command.
  press(kS);
  release(kS);
  release(kA);
  ASSERT_EQ(delegate.sent.size(), 2u);
  EXPECT_EQ(delegate.sent[1].note, 60);
  EXPECT_FALSE(delegate.sent[1].on);
}

TEST_F(QwertyTest, LookUpsFollowTheBaseNote) {
  EXPECT_EQ(QMSAudioManagerQwerty::qms_note_for_keycode(kK), 72);
  EXPECT_EQ(QMSAudioManagerQwerty::qms_note_for_keycode(kA), 60);
  // The apostrophe is the top of the row: 60 + 17 = 77.
  EXPECT_EQ(QMSAudioManagerQwerty::qms_note_for_keycode(39), 77);  // '
  // Keys without a note, the octave key among them, answer -1, which is no valid MIDI note.
  EXPECT_EQ(QMSAudioManagerQwerty::qms_note_for_keycode(QMSAudioManagerQwerty::kOctaveUpKeyCode), -1);
  EXPECT_EQ(QMSAudioManagerQwerty::qms_note_for_keycode(app::kNoKeyCode), -1);
  EXPECT_EQ(QMSAudioManagerQwerty::qms_keycode_for_note(72), kK);
  EXPECT_EQ(QMSAudioManagerQwerty::qms_keycode_for_note(60), kA);
  EXPECT_EQ(QMSAudioManagerQwerty::qms_keycode_for_note(77), 39);
  // 59 and 78 lie just outside the row, which runs from 60 to 77 at this base note.
  EXPECT_EQ(QMSAudioManagerQwerty::qms_keycode_for_note(59), -1);
  EXPECT_EQ(QMSAudioManagerQwerty::qms_keycode_for_note(78), -1);
  // Every row answers both ways.
  for (const auto& key : QMSAudioManagerQwerty::qms_qwerty_keys())
    EXPECT_EQ(QMSAudioManagerQwerty::qms_keycode_for_note(QMSAudioManagerQwerty::qms_note_for_keycode(key.keyCode)),
              key.keyCode)
        << key.name;
  // The base is now 48 and the row covers 48 to 65: K gives 60, A is found for 48, and 72 is out
  // of reach.
  qwerty->qms_qwerty_shift_octave(-1);
  EXPECT_EQ(QMSAudioManagerQwerty::qms_note_for_keycode(kK), 60);
  EXPECT_EQ(QMSAudioManagerQwerty::qms_keycode_for_note(72), -1);
  EXPECT_EQ(QMSAudioManagerQwerty::qms_keycode_for_note(48), kA);
}

TEST_F(QwertyTest, CharactersComeFromTheInstalledMonitor) {
  monitor->setCharacters(kA, "q");  // a layout where the A position types q
  // The monitor can also have no character for a key; the look-up passes that on as it is.
  monitor->setCharacters(kS, std::nullopt);
  EXPECT_EQ(QMSAudioManagerQwerty::qms_character_for_keycode(kA), std::optional<std::string>("q"));
  EXPECT_EQ(QMSAudioManagerQwerty::qms_character_for_keycode(kS), std::nullopt);
  // With no monitor installed there is no layout to ask, so even A, which gave "q" a moment ago,
  // has no character.
  app::KeyMonitor::install(nullptr);
  EXPECT_EQ(QMSAudioManagerQwerty::qms_character_for_keycode(kA), std::nullopt);
}

TEST_F(QwertyTest, InstalledOnceAndRemovedWithTheKeyboard) {
  EXPECT_EQ(monitor->monitorCount(), 1u);
  // Registering again must not add a second monitor, or one press would be handled twice.
  qwerty->qms_register_keydown_qwerty_listener(center);
  EXPECT_EQ(monitor->monitorCount(), 1u);
  press(kA);
  // Dropped with A still held. Neither the late key-up nor the notification reaches a listener any
  // more, so the press stays the only command sent.
  qwerty.reset();
  EXPECT_EQ(monitor->monitorCount(), 0u);
  release(kA);
  center.post(app::kWindowDidResignKeyNotification);
  EXPECT_EQ(delegate.sent.size(), 1u);
}

}  // namespace
