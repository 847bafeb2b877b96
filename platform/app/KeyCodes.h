#pragma once
// The original key codes of physical keys and the evdev codes that X11 and
// Wayland report them by (an X11 or Wayland key code is the evdev code + 8).
// Only the keys of the main block, the editing block, the arrows, the
// function row and the numeric pad have an original code.

#include <cstdint>

namespace app {

// The original key code of an evdev code, or kNoKeyCode (KeyMonitor.h).
std::uint16_t keyCodeForEvdev(std::uint16_t evdev);
// The evdev code of an original key code, or 0 when none has it.
std::uint16_t evdevForKeyCode(std::uint16_t keyCode);

// The evdev code of a key event's native scan code under X11 or Wayland, or 0.
inline std::uint16_t evdevForNativeScanCode(std::uint32_t nativeScanCode) {
  return nativeScanCode >= 8 && nativeScanCode < 0x10000 + 8 ? static_cast<std::uint16_t>(nativeScanCode - 8) : 0;
}

}  // namespace app
