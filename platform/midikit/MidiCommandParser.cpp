/*
 * Walks the bytes one at a time with its progress held in the members, so a message may begin in
 * one parse call and end in a later one. Real-time bytes are taken out first, then
 * system-exclusive content, then statuses, then data bytes. A command bears the time stamp of the
 * call that completes it.
 */
#include "platform/midikit/MidiCommandParser.h"

namespace {

int dataLength(std::uint8_t status) {
  switch (status & 0xF0) {
    case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0: return 2;
    case 0xC0: case 0xD0: return 1;
    default: break;
  }
  switch (status) {
    case 0xF1: case 0xF3: return 1;
    case 0xF2: return 2;
    default: return 0;
  }
}

}  // namespace

void MidiCommandParser::reset() {
  status_ = 0;
  have_ = 0;
  inSysex_ = false;
  sysexTooLong_ = false;
  sysex_.clear();
}

void MidiCommandParser::parse(std::span<const std::uint8_t> bytes, std::uint64_t ts, MidiCommandList& out) {
  for (std::uint8_t byte : bytes) {
    // Changes no parser state: 90 3C F8 40 yields the F8 and then the whole note-on.
    if (byte >= 0xF8) {
      // 0xF9 and 0xFD are undefined and carry nothing.
      if (byte != 0xF9 && byte != 0xFD) {
        const std::uint8_t one[1] = {byte};
        out.push_back(std::make_shared<MidiSystemMessageCommand>(one, ts));
      }
      continue;
    }
    if (inSysex_) {
      if (byte < 0x80) {
        // The limit counts the leading 0xF0; bytes over it only set the flag that drops the
        // message at its end.
        if (sysex_.size() < kMaxSystemExclusive) sysex_.push_back(byte);
        else sysexTooLong_ = true;
        continue;
      }
      // F7 ends the message; any other status ends it without an end byte, and
      // such a message is dropped as incomplete.
      if (byte == 0xF7 && !sysexTooLong_) {
        sysex_.push_back(0xF7);
        out.push_back(std::make_shared<MidiSystemExclusiveCommand>(sysex_, ts));
      }
      inSysex_ = false;
      sysexTooLong_ = false;
      sysex_.clear();
      // Another status goes on below and begins its own message.
      if (byte == 0xF7) continue;
    }
    if (byte == 0xF0) {
      inSysex_ = true;
      sysex_.assign(1, 0xF0);
      status_ = 0;
      have_ = 0;
      continue;
    }
    if (byte >= 0x80) {
      have_ = 0;
      if (byte == 0xF7 || byte == 0xF4 || byte == 0xF5) {
        status_ = 0;
        continue;
      }
      status_ = byte;
      if (dataLength(byte) == 0) {  // tune request
        const std::uint8_t one[1] = {byte};
        out.push_back(std::make_shared<MidiSystemMessageCommand>(one, ts));
        status_ = 0;
      }
      continue;
    }
    if (status_ == 0) continue;  // data without a status
    data_[have_++] = byte;
    const int need = dataLength(status_);
    if (have_ < need) continue;
    // status_ stays set, so 90 3C 40 3E 40 gives two note-ons.
    have_ = 0;
    // data_[1] may be left from an earlier message; the length need + 1 keeps it out of two-byte
    // ones.
    const std::uint8_t msg[3] = {status_, data_[0], data_[1]};
    out.push_back(MidiCommand::commandWithBytes(std::span<const std::uint8_t>(msg, need + 1), ts));
    // System common messages cancel the running status.
    if (status_ >= 0xF0) status_ = 0;
  }
}

// A message still unfinished at the end is lost with the local parser.
MidiCommandList MidiCommandParser::commandsFromBytes(std::span<const std::uint8_t> bytes, std::uint64_t ts) {
  MidiCommandParser parser;
  MidiCommandList out;
  parser.parse(bytes, ts, out);
  return out;
}
