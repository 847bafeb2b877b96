#pragma once
// The application's local monitor of key-downs and key-ups, in place of the
// window system's own. Qt-free, so the engine may use it without linking the
// Qt layer: the real back end (QtKeyMonitor) is installed by the application
// object, tests install InProcessKeyMonitor.
//
// Keys are named by the original key codes: physical key positions, whatever
// the user's layout (A is 0, S is 1, W is 13, ...). Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace app {

// A key that has no original key code.
inline constexpr std::uint16_t kNoKeyCode = 0xFFFF;

// Modifier flags of a key event, in the original bit layout. Num lock is not
// among them: its state never changes what the keys play.
inline constexpr std::uint64_t kKeyModifierCapsLock = 1ull << 16;
inline constexpr std::uint64_t kKeyModifierShift = 1ull << 17;
inline constexpr std::uint64_t kKeyModifierControl = 1ull << 18;
inline constexpr std::uint64_t kKeyModifierOption = 1ull << 19;    // Alt, AltGr
inline constexpr std::uint64_t kKeyModifierCommand = 1ull << 20;   // Super
inline constexpr std::uint64_t kKeyModifierNumericPad = 1ull << 21;
inline constexpr std::uint64_t kKeyModifierHelp = 1ull << 22;
inline constexpr std::uint64_t kKeyModifierFunction = 1ull << 23;
// Every device-independent modifier bit (16 to 31).
inline constexpr std::uint64_t kKeyModifierDeviceIndependentMask = 0xFFFF0000ull;

// The class name of the preference window, the identifier (object name) that
// the account and About windows carry, and the Support window's.
inline constexpr char kPreferenceWindowClass[] = "WRLPreferenceWindow";
inline constexpr char kAccountWindowIdentifier[] = "AmbrelZezevAccount";
inline constexpr char kSupportWindowIdentifier[] = "AmbrelSupport";

struct KeyEvent {
  enum class Type { KeyDown, KeyUp };
  Type type = Type::KeyDown;
  std::uint16_t keyCode = kNoKeyCode;
  // What the key typed with the modifiers held, from the keyboard layout.
  std::string characters;
  std::uint64_t modifierFlags = 0;
  // A key-down the window system repeats while the key is held. The monitor
  // never reports the key-up of a repeat: a key-up means the key was released.
  bool isARepeat = false;
  std::uint64_t timeStamp = 0;  // host time of arrival

  // The key window when the event arrived: its class (empty when no window of
  // the application is key) and identifier, and whether its focused view is an
  // editable text view or a date picker.
  std::string keyWindowClass;
  std::string keyWindowIdentifier;
  bool firstResponderEditsText = false;
};

class KeyMonitor {
 public:
  using Handler = std::function<void(const KeyEvent&)>;
  using Token = std::uint64_t;  // 0 is no monitor

  virtual ~KeyMonitor() = default;

  // The handler sees every key-down and key-up of the application, in order,
  // while it is the active application, before the focused view gets the key
  // (which it still does). Called on the main thread.
  virtual Token addLocalMonitorForKeyEvents(Handler handler) = 0;
  // After it returns the handler is never called again.
  virtual void removeMonitor(Token token) = 0;

  // What the key types with no modifier in the user's current layout; none
  // when the key types nothing or the layout cannot be read.
  virtual std::optional<std::string> charactersForKeyCode(std::uint16_t keyCode) = 0;

  // The installed back end, or null.
  static std::shared_ptr<KeyMonitor> shared() { return slot(); }
  static void install(std::shared_ptr<KeyMonitor> monitor) { slot() = std::move(monitor); }

 private:
  static std::shared_ptr<KeyMonitor>& slot() {
    static std::shared_ptr<KeyMonitor> monitor;
    return monitor;
  }
};

}  // namespace app
