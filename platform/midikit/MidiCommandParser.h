#pragma once
// Reads a stream of MIDI bytes into commands: running status is followed,
// real-time bytes (0xF8 to 0xFF) inside a message come out as commands of their
// own without disturbing it, and a system-exclusive message may span several
// pieces. One parser per stream; not for use from two threads at once.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/midikit/MidiCommand.h"

class MidiCommandParser {
 public:
  // A system-exclusive message longer than this is dropped whole.
  static constexpr std::size_t kMaxSystemExclusive = 1 << 20;

  // Appends the commands completed by these bytes, stamped `timeStamp`.
  void parse(std::span<const std::uint8_t> bytes, std::uint64_t timeStamp, MidiCommandList& out);
  // The commands of one self-contained run of bytes.
  static MidiCommandList commandsFromBytes(std::span<const std::uint8_t> bytes, std::uint64_t timeStamp);

  void reset();

 private:
  std::uint8_t status_ = 0;  // running status, 0 when none
  std::uint8_t data_[2] = {0, 0};
  int have_ = 0;
  bool inSysex_ = false;
  bool sysexTooLong_ = false;
  std::vector<std::uint8_t> sysex_;
};
