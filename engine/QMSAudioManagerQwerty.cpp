/*
 * Turns key events into note commands and into changes of a base note and a velocity that the
 * whole program shares. A key-down passes a filter, then either changes one of those two values or
 * looks up a note, records it under its key code and sends a note-on through the delegate. A
 * key-up takes the note from that record, not from the table, and sends the note-off. Listening
 * begins once the registration call has run on an object held by a shared_ptr, and losing focus
 * ends the held notes through the same stop path.
 */
#include "engine/QMSAudioManagerQwerty.h"

#include "engine/core/QMSConst.h"
#include "engine/core/QMSLogic.h"
#include "engine/core/QMSProjectInfoController.h"
#include "engine/QMSAudioManager.h"
#include "engine/records/QMSMIDINoteOffCommand.h"
#include "engine/records/QMSMIDINoteOnCommand.h"
#include "engine/records/QMSScheduleCommands.h"
#include "platform/app/WindowEvents.h"

namespace {

// Shared by the whole program, main thread only.
int base_note = QMSAudioManagerQwerty::kStartBaseNote;
// Read when a note starts, so a change affects later notes and not the ones already held.
int velocity = QMSAudioManagerQwerty::kStartVelocity;

// The base stays within 24 to 98: from 60 it runs 72, 84, 96, 98, and down
// from 98 it runs 86, ..., 26, 24.
constexpr int kLowestBase = 24;
// With the largest offset of 17 the highest note is 115, so notes fit the narrowing cast to 8
// bits.
constexpr int kHighestBase = 98;

// The coordinator, held weakly: it owns the keyboard.
class ManagerDelegate : public QMSAudioManagerQwertyDelegate {
 public:
  // A strong pointer here would close an ownership cycle, and neither object would be freed. Once
  // the coordinator is gone, commands are dropped and the keyboard reports that it cannot play.
  explicit ManagerDelegate(std::weak_ptr<QMSAudioManager> manager) : manager_(std::move(manager)) {}
  void qms_manager_midi_send_direct_commands_source(const MidiCommandList& commands, std::int64_t kind) override {
    if (auto manager = manager_.lock()) manager->qms_manager_midi_send_direct_commands_source(commands, kind);
  }
  bool qms_can_play_qwerty() override {
    const auto manager = manager_.lock();
    const auto project = manager ? manager->qms_current_project_info_controller() : nullptr;
    return project && project->qms_can_play_qwerty();
  }

 private:
  std::weak_ptr<QMSAudioManager> manager_;
};

}  // namespace

std::shared_ptr<QMSAudioManagerQwerty> QMSAudioManagerQwerty::qms_keyboard_for(
    const std::shared_ptr<QMSAudioManager>& manager) {
  return std::make_shared<QMSAudioManagerQwerty>(std::make_shared<ManagerDelegate>(manager), manager.get());
}

const std::vector<QMSAudioManagerQwerty::Key>& QMSAudioManagerQwerty::qms_qwerty_keys() {
  // Offsets run from 0 to 17 without gaps or duplicates, and so do the key codes without
  // duplicates, so the look-ups in both directions have one answer at most.
  static const std::vector<Key> keys = {
      {0, "A", 0},   {13, "W", 1},  {1, "S", 2},   {14, "E", 3},  {2, "D", 4},   {3, "F", 5},
      {17, "T", 6},  {5, "G", 7},   {16, "Y", 8},  {4, "H", 9},   {32, "U", 10}, {38, "J", 11},
      {40, "K", 12}, {31, "O", 13}, {37, "L", 14}, {35, "P", 15}, {41, ";", 16}, {39, "'", 17},
  };
  return keys;
}

QMSAudioManagerQwerty::QMSAudioManagerQwerty(QMSAudioManagerQwertyDelegate& delegate, const void* sender)
    : my_delegate(delegate), my_sender(sender) {}

// The reference is bound by dereferencing the owned pointer, so the delegate must not be null and
// my_owned_delegate must stay declared before my_delegate.
QMSAudioManagerQwerty::QMSAudioManagerQwerty(std::shared_ptr<QMSAudioManagerQwertyDelegate> delegate,
                                             const void* sender)
    : my_owned_delegate(std::move(delegate)), my_delegate(*my_owned_delegate), my_sender(sender) {}

QMSAudioManagerQwerty::~QMSAudioManagerQwerty() {
  // The monitor may be gone already, and a zero handle means that no handler was added.
  if (auto monitor = my_monitor.lock(); monitor && my_keyLocalEventHandler) monitor->removeMonitor(my_keyLocalEventHandler);
  // The center is kept as a plain pointer, so it must outlive this object.
  if (my_center)
    for (auto token : my_focus_observers) my_center->removeObserver(token);
}

void QMSAudioManagerQwerty::qms_register_keydown_qwerty_listener(base::NotificationCenter& center) {
  // A second call does nothing, even with another center, so no key is handled twice.
  if (my_installed) return;
  my_installed = true;
  my_qwerty_on_notes.clear();

  // The handlers hold no ownership, so they cannot keep the keyboard alive and do nothing after it
  // is destroyed.
  std::weak_ptr<QMSAudioManagerQwerty> weak = weak_from_this();
  if (const auto monitor = app::KeyMonitor::shared()) {
    my_monitor = monitor;
    my_keyLocalEventHandler = monitor->addLocalMonitorForKeyEvents([weak](const app::KeyEvent& event) {
      if (auto self = weak.lock()) self->qms_qwerty_event(event);
    });
  }

  // No note outlives a change of focus: the key-up may go to another program.
  my_center = &center;
  for (const char* name : {app::kApplicationWillResignActiveNotification, app::kWindowDidResignKeyNotification})
    my_focus_observers.push_back(center.addObserver(name, nullptr, [weak](const base::Notification&) {
      if (auto self = weak.lock()) self->qms_qwerty_release_all();
    }));
}

void QMSAudioManagerQwerty::qms_qwerty_event(const app::KeyEvent& event) {
  if (event.type == app::KeyEvent::Type::KeyUp) {
    // Key-ups pass no other test, so a note always ends.
    if (auto found = my_qwerty_on_notes.find(event.keyCode); found != my_qwerty_on_notes.end())
      qms_stop_key_code_event(found->second, event.keyCode, qms_command_event(event));
    return;
  }
  if (qms_ignores_key_down(event)) return;

  switch (event.keyCode) {
    case kOctaveDownKeyCode:
      qms_qwerty_shift_octave(-1);
      break;
    case kOctaveUpKeyCode:
      qms_qwerty_shift_octave(+1);
      break;
    case kVelocityDownKeyCode:
      // Steps of 20 with a floor of 20: 100, 80, 60, 40, 20. The test against 41 stops a value
      // such as 27 from falling to 7.
      velocity = velocity < 41 ? 20 : velocity - 20;
      break;
    case kVelocityUpKeyCode:
      // From 100 it goes to 120, then to 127, the highest MIDI velocity. 106 still becomes 126,
      // while 107 goes straight to 127.
      velocity = velocity < 107 ? velocity + 20 : 127;
      break;
    default:
      if (const int note = qms_note_for_keycode(event.keyCode); note >= 0)
        qms_play_key_code_event(note, event.keyCode, qms_command_event(event));
  }
}

bool QMSAudioManagerQwerty::qms_ignores_key_down(const app::KeyEvent& event) {
  // This also covers the octave and velocity keys: holding one down moves its value a single step.
  if (event.isARepeat) return true;
  // Typing into a text field or a date picker is not playing.
  if (event.firstResponderEditsText) return true;
  if (event.keyWindowClass == app::kPreferenceWindowClass) return true;
  if (event.keyWindowIdentifier == app::kAccountWindowIdentifier) return true;
  // Writing to support is not playing either, whichever control has the focus.
  if (event.keyWindowIdentifier == app::kSupportWindowIdentifier) return true;
  // Shift, caps lock, control, option, command, ...: the key is a shortcut or
  // types a character, never a note.
  if (event.modifierFlags & app::kKeyModifierDeviceIndependentMask) return true;
  return !my_delegate.qms_can_play_qwerty();
}

void QMSAudioManagerQwerty::qms_qwerty_shift_octave(int step) {
  int n = base_note + 12 * step;
  if (n < kLowestBase) n = kLowestBase;
  if (n > kHighestBase) n = kHighestBase;
  // At a limit the clamped value equals the current base, so no change is announced: 98 plus 12 is
  // 110, cut back to 98.
  if (n == base_note) return;
  base_note = n;
  // The new base is stored first, so an observer that calls the look-ups gets notes for the new
  // octave.
  if (const auto& center = QMSLogic::shared().qms_notification_center())
    center->wl_raise_event_key_value(my_sender, p_changed_qwerty_octave, std::int64_t{n});
}

void QMSAudioManagerQwerty::qms_play_key_code_event(int note, std::uint16_t keyCode,
                                                    std::shared_ptr<const QMSMIDICommandKeyEvent> event) {
  if (my_qwerty_on_notes.contains(keyCode)) return;
  // The note is kept because the base may move while the key is down. A pressed at 60 and released
  // after a shift to 72 must still stop 60.
  my_qwerty_on_notes[keyCode] = note;
  auto command = QMSMIDINoteOnCommand::noteOn(static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity), 0);
  command->setQms_event(std::move(event));
  my_delegate.qms_manager_midi_send_direct_commands_source({command}, QMS_SOURCE_COMPUTER_KEYBOARD);
}

void QMSAudioManagerQwerty::qms_stop_key_code_event(int note, std::uint16_t keyCode,
                                                    std::shared_ptr<const QMSMIDICommandKeyEvent> event) {
  my_qwerty_on_notes.erase(keyCode);
  auto command = QMSMIDINoteOffCommand::noteOff(static_cast<std::uint8_t>(note), 0, 0);
  command->setQms_event(std::move(event));
  my_delegate.qms_manager_midi_send_direct_commands_source({command}, QMS_SOURCE_COMPUTER_KEYBOARD);
}

void QMSAudioManagerQwerty::qms_qwerty_release_all() {
  // Each stop changes the map: take the entries first.
  const auto held = my_qwerty_on_notes;
  // The key-up that may follow finds no entry and sends no second note-off.
  for (const auto& [keyCode, note] : held) qms_stop_key_code_event(note, keyCode, nullptr);
}

int QMSAudioManagerQwerty::qms_note_for_keycode(std::uint16_t keyCode) {
  for (const Key& key : qms_qwerty_keys())
    if (key.keyCode == keyCode) return base_note + key.offset;
  return -1;
}

int QMSAudioManagerQwerty::qms_keycode_for_note(int note) {
  for (const Key& key : qms_qwerty_keys())
    if (key.offset == note - base_note) return key.keyCode;
  return -1;
}

std::optional<std::string> QMSAudioManagerQwerty::qms_character_for_keycode(std::uint16_t keyCode) {
  const auto monitor = app::KeyMonitor::shared();
  if (!monitor) return std::nullopt;
  return monitor->charactersForKeyCode(keyCode);
}

int QMSAudioManagerQwerty::qms_qwerty_base_note() { return base_note; }
int QMSAudioManagerQwerty::qms_qwerty_velocity() { return velocity; }

// Copies the fields into a record with shared ownership, so a command can hold it after the event
// reference has ended.
std::shared_ptr<const QMSMIDICommandKeyEvent> QMSAudioManagerQwerty::qms_command_event(const app::KeyEvent& event) {
  auto record = std::make_shared<QMSMIDICommandKeyEvent>();
  record->keyCode = event.keyCode;
  record->characters = event.characters;
  record->modifierFlags = event.modifierFlags;
  record->isARepeat = event.isARepeat;
  record->timeStamp = event.timeStamp;
  return record;
}
