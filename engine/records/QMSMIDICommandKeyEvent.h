#pragma once
// The computer-keyboard event a note command was made from.

#include <cstdint>
#include <string>

struct QMSMIDICommandKeyEvent {
  std::uint16_t keyCode = 0;          // the original (physical) key code
  std::string characters;             // what the key types, from the keyboard layout
  std::uint64_t modifierFlags = 0;
  bool isARepeat = false;
  std::uint64_t timeStamp = 0;        // host time of the event
};
