#pragma once
// The computer keyboard played as a piano: eighteen letter keys (A W S E D F T
// G Y H U J K O L P ; ') play an octave and a half from the base note, Z and X
// shift the octave, C and V change the velocity. Notes go out through the
// coordinator as batches of one command of source kind 2.
//
// Keys are physical positions named by the original key codes (see
// platform/app/KeyMonitor.h): A is 0 whatever the user's layout.
//
// The class look-ups (`qms_note_for_keycode`, `qms_keycode_for_note`,
// `qms_character_for_keycode`) and the base note and velocity are shared by the
// whole program; the on-screen keyboard labels its keys with them. Everything
// here runs on the main thread. Made by std::make_shared (the monitor and the
// focus observers hold it weakly).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/records/QMSMIDICommandKeyEvent.h"
#include "platform/app/KeyMonitor.h"
#include "platform/base/NotificationCenter.h"
#include "platform/midikit/MidiCommand.h"

class QMSAudioManager;

// What the keyboard asks of the coordinator that owns it.
class QMSAudioManagerQwertyDelegate {
 public:
  virtual ~QMSAudioManagerQwertyDelegate() = default;
  // The one path of every played command (source kind 2 here).
  virtual void qms_manager_midi_send_direct_commands_source(const MidiCommandList& commands, std::int64_t kind) = 0;
  // Whether the bound project lets the computer keyboard play; false while no
  // document is bound.
  virtual bool qms_can_play_qwerty() = 0;
};

class QMSAudioManagerQwerty : public std::enable_shared_from_this<QMSAudioManagerQwerty> {
 public:
  // One row of the key table: a key code and its offset from the base note.
  struct Key {
    std::uint16_t keyCode;
    const char* name;  // the key on an ANSI layout
    int offset;
  };
  static const std::vector<Key>& qms_qwerty_keys();

  static constexpr std::uint16_t kOctaveDownKeyCode = 6;   // Z
  static constexpr std::uint16_t kOctaveUpKeyCode = 7;     // X
  static constexpr std::uint16_t kVelocityDownKeyCode = 8; // C
  static constexpr std::uint16_t kVelocityUpKeyCode = 9;   // V
  static constexpr int kStartBaseNote = 60;
  static constexpr int kStartVelocity = 100;

  // `delegate` (the coordinator) outlives this object; `sender` is the sender
  // of "p_changed_qwerty_octave" on the global center.
  QMSAudioManagerQwerty(QMSAudioManagerQwertyDelegate& delegate, const void* sender);
  // The same, owning its delegate.
  QMSAudioManagerQwerty(std::shared_ptr<QMSAudioManagerQwertyDelegate> delegate, const void* sender);
  // The keyboard of the coordinator, which owns it: notes go through its
  // routing path, and its bound project says whether the keyboard plays.
  static std::shared_ptr<QMSAudioManagerQwerty> qms_keyboard_for(const std::shared_ptr<QMSAudioManager>& manager);
  ~QMSAudioManagerQwerty();
  QMSAudioManagerQwerty(const QMSAudioManagerQwerty&) = delete;
  QMSAudioManagerQwerty& operator=(const QMSAudioManagerQwerty&) = delete;

  // Installs the keyboard once: the application's key monitor
  // (app::KeyMonitor::shared(); with none installed no key plays) and the
  // release of every held key when the application resigns active or any
  // window resigns key (observed on `center`).
  void qms_register_keydown_qwerty_listener(
      base::NotificationCenter& center = base::NotificationCenter::defaultCenter());

  // One key-down or key-up.
  void qms_qwerty_event(const app::KeyEvent& event);
  // −1 or +1: the base note moves an octave within 24 to 98; a change raises
  // "p_changed_qwerty_octave" with the new base (std::int64_t) on the global center.
  void qms_qwerty_shift_octave(int step);
  // A held key never plays twice.
  void qms_play_key_code_event(int note, std::uint16_t keyCode, std::shared_ptr<const QMSMIDICommandKeyEvent> event);
  // `event` is null when every key is released at once.
  void qms_stop_key_code_event(int note, std::uint16_t keyCode, std::shared_ptr<const QMSMIDICommandKeyEvent> event);
  void qms_qwerty_release_all();

  // The note the key plays at the current base, or −1 for a key of no note.
  static int qms_note_for_keycode(std::uint16_t keyCode);
  // The key that plays the note at the current base, or −1 (a note below the
  // base or more than 17 above it).
  static int qms_keycode_for_note(int note);
  // What the key types with no modifier in the user's current layout, through
  // the installed key monitor; none when it types nothing or no monitor is installed.
  static std::optional<std::string> qms_character_for_keycode(std::uint16_t keyCode);

  // The shared base note (60 at start) and velocity (100 at start); not saved.
  static int qms_qwerty_base_note();
  static int qms_qwerty_velocity();

  // Key code → note sounding for that key.
  const std::map<std::uint16_t, int>& qms_qwerty_on_notes() const { return my_qwerty_on_notes; }
  bool qms_is_installed() const { return my_installed; }

 private:
  bool qms_ignores_key_down(const app::KeyEvent& event);
  static std::shared_ptr<const QMSMIDICommandKeyEvent> qms_command_event(const app::KeyEvent& event);

  std::shared_ptr<QMSAudioManagerQwertyDelegate> my_owned_delegate;
  QMSAudioManagerQwertyDelegate& my_delegate;
  const void* my_sender;
  bool my_installed = false;
  std::map<std::uint16_t, int> my_qwerty_on_notes;
  // The installed monitor (the application's, which may go first) and its
  // handle, and the focus observers.
  std::weak_ptr<app::KeyMonitor> my_monitor;
  app::KeyMonitor::Token my_keyLocalEventHandler = 0;
  base::NotificationCenter* my_center = nullptr;
  std::vector<base::NotificationCenter::Token> my_focus_observers;
};
