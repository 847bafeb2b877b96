/*
 * Builds single MIDI messages as typed commands and turns them back into bytes. Raw input goes
 * through commandWithBytes, which checks the length and the data bytes and picks the class; the
 * constructors of the channel classes take values instead and mask them into range. Both ways end
 * in the MidiCommand constructor, which stores the bytes. Accessors such as note and value decode
 * those bytes on each call, so no decoded copy can go stale after a change.
 */
#include "platform/midikit/MidiCommand.h"

#include <cstdio>

namespace {

// Counts the status byte too: 0xC5 gives 2, 0x95 gives 3.
int channelMessageLength(std::uint8_t status) {
  const std::uint8_t high = status & 0xF0;
  return (high == 0xC0 || high == 0xD0) ? 2 : 3;
}

// Also counts the status byte; a status not listed, real-time ones included, stands alone as one
// byte.
int systemMessageLength(std::uint8_t status) {
  switch (status) {
    case 0xF1: case 0xF3: return 2;
    case 0xF2: return 3;
    default: return 1;
  }
}

}  // namespace

MidiCommand::MidiCommand(MidiCommandType type, std::span<const std::uint8_t> bytes, std::uint64_t timeStamp)
    : type_(type), timeStamp_(timeStamp) {
  // An empty long_ marks inline storage, which bytes and setByte test first. A system-exclusive
  // message of three bytes or fewer stays inline too.
  if (bytes.size() <= short_.size()) {
    shortLength_ = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), short_.begin());
  } else {
    long_.assign(bytes.begin(), bytes.end());
  }
}

// The span points into this command, so it must not outlive it.
std::span<const std::uint8_t> MidiCommand::bytes() const {
  if (!long_.empty()) return long_;
  return {short_.data(), shortLength_};
}

std::uint8_t MidiCommand::data1() const {
  auto b = bytes();
  return b.size() > 1 ? b[1] : 0;
}

std::uint8_t MidiCommand::data2() const {
  auto b = bytes();
  return b.size() > 2 ? b[2] : 0;
}

// Changes a byte in place but never the length; an index past the end is ignored.
void MidiCommand::setByte(std::size_t index, std::uint8_t value) {
  if (!long_.empty()) {
    if (index < long_.size()) long_[index] = value;
  } else if (index < shortLength_) {
    short_[index] = value;
  }
}

std::string MidiCommand::description() const {
  std::string text = "MIDI";
  char hex[4];
  for (auto b : bytes()) {
    std::snprintf(hex, sizeof hex, " %02X", b);
    text += hex;
  }
  return text;
}

MidiCommandPtr MidiCommand::commandWithBytes(std::span<const std::uint8_t> b, std::uint64_t ts) {
  if (b.empty() || b[0] < 0x80) return nullptr;
  const std::uint8_t status = b[0];
  if (status < 0xF0) {
    // The length must match exactly, so b[1] exists below and two joined messages are refused.
    if (static_cast<int>(b.size()) != channelMessageLength(status)) return nullptr;
    for (std::size_t i = 1; i < b.size(); ++i)
      if (b[i] >= 0x80) return nullptr;
    const std::uint8_t ch = status & 0x0F;
    const std::uint8_t d1 = b[1];
    const std::uint8_t d2 = b.size() > 2 ? b[2] : 0;
    switch (status & 0xF0) {
      case 0x80: return std::make_shared<MidiNoteOffCommand>(d1, d2, ch, ts);
      case 0x90: return std::make_shared<MidiNoteOnCommand>(d1, d2, ch, ts);
      case 0xA0: return std::make_shared<MidiPolyphonicKeyPressureCommand>(d1, d2, ch, ts);
      case 0xB0: return std::make_shared<MidiControlChangeCommand>(d1, d2, ch, ts);
      case 0xC0: return std::make_shared<MidiProgramChangeCommand>(d1, ch, ts);
      case 0xD0: return std::make_shared<MidiChannelPressureCommand>(d1, ch, ts);
      // The low seven bits come first: data bytes 0x00 0x40 give 0 | (64 << 7) = 8192, the centre.
      default: return std::make_shared<MidiPitchWheelCommand>(static_cast<std::uint16_t>(d1 | (d2 << 7)), ch, ts);
    }
  }
  if (status == 0xF0) {
    if (b.size() < 2 || b.back() != 0xF7) return nullptr;
    // Checks what lies between 0xF0 and 0xF7, so a real-time byte inside the message makes the
    // result null; MidiCommandParser takes such bytes out beforehand.
    for (std::size_t i = 1; i + 1 < b.size(); ++i)
      if (b[i] >= 0x80) return nullptr;
    return std::make_shared<MidiSystemExclusiveCommand>(b, ts);
  }
  if (status == 0xF7 || static_cast<int>(b.size()) != systemMessageLength(status)) return nullptr;
  for (std::size_t i = 1; i < b.size(); ++i)
    if (b[i] >= 0x80) return nullptr;
  return std::make_shared<MidiSystemMessageCommand>(b, ts);
}

std::vector<std::uint8_t> MidiCommand::bytesForCommands(const MidiCommandList& commands) {
  std::vector<std::uint8_t> out;
  for (const auto& c : commands) {
    if (!c) continue;
    auto b = c->bytes();
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// Keeps the status nibble and takes four bits of the channel: 0x93 with channel 5 becomes 0x95,
// and channel 16 wraps to 0.
void MidiChannelVoiceCommand::setChannel(std::uint8_t channel) {
  setByte(0, static_cast<std::uint8_t>((statusByte() & 0xF0) | (channel & 0x0F)));
}

namespace {
// Masking holds the data bytes below 0x80, where they cannot be taken for a status: a velocity of
// 200 becomes 72.
std::array<std::uint8_t, 3> message(std::uint8_t status, std::uint8_t channel, std::uint8_t d1, std::uint8_t d2) {
  return {static_cast<std::uint8_t>(status | (channel & 0x0F)), static_cast<std::uint8_t>(d1 & 0x7F),
          static_cast<std::uint8_t>(d2 & 0x7F)};
}
}  // namespace

// The enum value has its channel bits set, so 0x9F is first cut to 0x90. The temporary array lives
// until the base constructor has returned, and by then the bytes are copied. A length of 2 leaves
// d2 out.
MidiChannelVoiceCommand::MidiChannelVoiceCommand(MidiCommandType type, std::uint8_t channel, std::uint8_t d1,
                                                 std::uint8_t d2, int length, std::uint64_t timeStamp)
    : MidiCommand(type,
                  std::span<const std::uint8_t>(
                      message(static_cast<std::uint8_t>(static_cast<std::uint8_t>(type) & 0xF0), channel, d1, d2)
                          .data(),
                      static_cast<std::size_t>(length)),
                  timeStamp) {}

MidiNoteOffCommand::MidiNoteOffCommand(std::uint8_t note, std::uint8_t velocity, std::uint8_t channel,
                                       std::uint64_t ts)
    : MidiChannelVoiceCommand(MidiCommandType::NoteOff, channel, note, velocity, 3, ts) {}
MidiNoteOnCommand::MidiNoteOnCommand(std::uint8_t note, std::uint8_t velocity, std::uint8_t channel, std::uint64_t ts)
    : MidiChannelVoiceCommand(MidiCommandType::NoteOn, channel, note, velocity, 3, ts) {}
MidiPolyphonicKeyPressureCommand::MidiPolyphonicKeyPressureCommand(std::uint8_t note, std::uint8_t pressure,
                                                                   std::uint8_t channel, std::uint64_t ts)
    : MidiChannelVoiceCommand(MidiCommandType::PolyphonicKeyPressure, channel, note, pressure, 3, ts) {}
MidiControlChangeCommand::MidiControlChangeCommand(std::uint8_t controller, std::uint8_t value, std::uint8_t channel,
                                                   std::uint64_t ts)
    : MidiChannelVoiceCommand(MidiCommandType::ControlChange, channel, controller, value, 3, ts) {}
MidiProgramChangeCommand::MidiProgramChangeCommand(std::uint8_t program, std::uint8_t channel, std::uint64_t ts)
    : MidiChannelVoiceCommand(MidiCommandType::ProgramChange, channel, program, 0, 2, ts) {}
MidiChannelPressureCommand::MidiChannelPressureCommand(std::uint8_t pressure, std::uint8_t channel, std::uint64_t ts)
    : MidiChannelVoiceCommand(MidiCommandType::ChannelPressure, channel, pressure, 0, 2, ts) {}
// Splits the value into its low and high seven bits: 8192 gives 0x00 and 0x40. Bits above the
// fourteenth are dropped, so 16384 becomes 0.
MidiPitchWheelCommand::MidiPitchWheelCommand(std::uint16_t value, std::uint8_t channel, std::uint64_t ts)
    : MidiChannelVoiceCommand(MidiCommandType::PitchWheel, channel, static_cast<std::uint8_t>(value & 0x7F),
                              static_cast<std::uint8_t>((value >> 7) & 0x7F), 3, ts) {}

MidiSystemExclusiveCommand::MidiSystemExclusiveCommand(std::span<const std::uint8_t> bytes, std::uint64_t ts)
    : MidiCommand(MidiCommandType::SystemExclusive, bytes, ts) {}

// F0 41 10 F7 answers 0x10 from index 2, while F0 00 20 33 05 F7 answers 5 from index 4. In F0 41
// F7 the byte at index 2 is the end mark, so the answer is 0.
std::uint8_t MidiSystemExclusiveCommand::systemExclusiveChannel() const {
  auto b = bytes();
  // A manufacturer id of 0 is followed by two more id bytes.
  const std::size_t at = (b.size() > 1 && b[1] == 0x00) ? 4 : 2;
  return (b.size() > at && b[at] < 0x80) ? b[at] : 0;
}

std::string MidiSystemExclusiveCommand::description() const {
  return "SysEx " + std::to_string(bytes().size()) + " bytes";
}

MidiSystemMessageCommand::MidiSystemMessageCommand(std::span<const std::uint8_t> bytes, std::uint64_t ts)
    : MidiCommand(MidiCommandType::SystemMessage, bytes, ts) {}
