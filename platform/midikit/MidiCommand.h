#pragma once
// MIDI commands: one time-stamped MIDI message each. Time stamps are host clock
// ticks (0 = none, "now"). A command is changed only through a copy made for the
// purpose (`copy`), so a list handed to another thread is never changed under it.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The status nibble with the channel bits set; system messages by their first byte.
enum class MidiCommandType : std::uint8_t {
  NoteOff = 0x8F,
  NoteOn = 0x9F,
  PolyphonicKeyPressure = 0xAF,
  ControlChange = 0xBF,
  ProgramChange = 0xCF,
  ChannelPressure = 0xDF,
  PitchWheel = 0xEF,
  SystemExclusive = 0xF0,
  SystemMessage = 0xFF,
};

class MidiCommand;
using MidiCommandPtr = std::shared_ptr<MidiCommand>;
using MidiCommandList = std::vector<MidiCommandPtr>;

class MidiCommand {
 public:
  virtual ~MidiCommand() = default;

  MidiCommandType type() const { return type_; }
  std::uint64_t timeStamp() const { return timeStamp_; }
  void setTimeStamp(std::uint64_t stamp) { timeStamp_ = stamp; }

  // The complete message.
  std::span<const std::uint8_t> bytes() const;
  std::uint8_t statusByte() const { return bytes()[0]; }
  // The first and second data bytes, 0 where the message has none.
  std::uint8_t data1() const;
  std::uint8_t data2() const;
  // A note ending: a note-off, or a note-on at velocity 0, on any channel.
  bool isNoteOff() const {
    return type_ == MidiCommandType::NoteOff || (type_ == MidiCommandType::NoteOn && data2() == 0);
  }

  // A copy of the same kind, to change.
  virtual MidiCommandPtr copy() const = 0;
  // A general text, for kinds that have no display text of their own.
  virtual std::string description() const;

  template <class T>
  const T* as() const {
    return dynamic_cast<const T*>(this);
  }
  template <class T>
  T* as() {
    return dynamic_cast<T*>(this);
  }

  // The command of one complete message, or null when the bytes are not one.
  static MidiCommandPtr commandWithBytes(std::span<const std::uint8_t> bytes, std::uint64_t timeStamp);
  // The messages of the commands, one after another, each with its status byte.
  static std::vector<std::uint8_t> bytesForCommands(const MidiCommandList& commands);

 protected:
  MidiCommand(MidiCommandType type, std::span<const std::uint8_t> bytes, std::uint64_t timeStamp);
  void setByte(std::size_t index, std::uint8_t value);

 private:
  MidiCommandType type_;
  std::uint64_t timeStamp_;
  // Short messages live inline; only system-exclusive ones use the heap.
  std::array<std::uint8_t, 3> short_{};
  std::uint8_t shortLength_ = 0;
  std::vector<std::uint8_t> long_;
};

// A command of one channel (status 0x80 to 0xEF).
class MidiChannelVoiceCommand : public MidiCommand {
 public:
  // Channel number 0 to 15.
  std::uint8_t channel() const { return statusByte() & 0x0F; }
  void setChannel(std::uint8_t channel);

 protected:
  using MidiCommand::MidiCommand;
  MidiChannelVoiceCommand(MidiCommandType type, std::uint8_t channel, std::uint8_t d1, std::uint8_t d2, int length,
                          std::uint64_t timeStamp);
};

class MidiNoteOffCommand : public MidiChannelVoiceCommand {
 public:
  MidiNoteOffCommand(std::uint8_t note, std::uint8_t velocity, std::uint8_t channel, std::uint64_t timeStamp = 0);
  std::uint8_t note() const { return data1(); }
  std::uint8_t velocity() const { return data2(); }
  // Only the low seven bits are kept.
  void setNote(int note) { setByte(1, static_cast<std::uint8_t>(note & 0x7F)); }
  void setVelocity(int velocity) { setByte(2, static_cast<std::uint8_t>(velocity & 0x7F)); }
  MidiCommandPtr copy() const override { return std::make_shared<MidiNoteOffCommand>(*this); }
};

class MidiNoteOnCommand : public MidiChannelVoiceCommand {
 public:
  MidiNoteOnCommand(std::uint8_t note, std::uint8_t velocity, std::uint8_t channel, std::uint64_t timeStamp = 0);
  std::uint8_t note() const { return data1(); }
  std::uint8_t velocity() const { return data2(); }
  void setNote(int note) { setByte(1, static_cast<std::uint8_t>(note & 0x7F)); }
  void setVelocity(int velocity) { setByte(2, static_cast<std::uint8_t>(velocity & 0x7F)); }
  MidiCommandPtr copy() const override { return std::make_shared<MidiNoteOnCommand>(*this); }
};

class MidiPolyphonicKeyPressureCommand : public MidiChannelVoiceCommand {
 public:
  MidiPolyphonicKeyPressureCommand(std::uint8_t note, std::uint8_t pressure, std::uint8_t channel,
                                   std::uint64_t timeStamp = 0);
  std::uint8_t note() const { return data1(); }
  std::uint8_t pressure() const { return data2(); }
  MidiCommandPtr copy() const override { return std::make_shared<MidiPolyphonicKeyPressureCommand>(*this); }
};

class MidiControlChangeCommand : public MidiChannelVoiceCommand {
 public:
  MidiControlChangeCommand(std::uint8_t controller, std::uint8_t value, std::uint8_t channel,
                           std::uint64_t timeStamp = 0);
  std::uint8_t controllerNumber() const { return data1(); }
  std::uint8_t value() const { return data2(); }
  MidiCommandPtr copy() const override { return std::make_shared<MidiControlChangeCommand>(*this); }
};

class MidiProgramChangeCommand : public MidiChannelVoiceCommand {
 public:
  MidiProgramChangeCommand(std::uint8_t program, std::uint8_t channel, std::uint64_t timeStamp = 0);
  std::uint8_t programNumber() const { return data1(); }
  MidiCommandPtr copy() const override { return std::make_shared<MidiProgramChangeCommand>(*this); }
};

class MidiChannelPressureCommand : public MidiChannelVoiceCommand {
 public:
  MidiChannelPressureCommand(std::uint8_t pressure, std::uint8_t channel, std::uint64_t timeStamp = 0);
  std::uint8_t pressure() const { return data1(); }
  MidiCommandPtr copy() const override { return std::make_shared<MidiChannelPressureCommand>(*this); }
};

class MidiPitchWheelCommand : public MidiChannelVoiceCommand {
 public:
  // value 0 to 16383, 8192 the centre.
  MidiPitchWheelCommand(std::uint16_t value, std::uint8_t channel, std::uint64_t timeStamp = 0);
  std::uint16_t value() const { return static_cast<std::uint16_t>(data1() | (data2() << 7)); }
  MidiCommandPtr copy() const override { return std::make_shared<MidiPitchWheelCommand>(*this); }
};

class MidiSystemExclusiveCommand : public MidiCommand {
 public:
  // The whole message, F0 to F7.
  explicit MidiSystemExclusiveCommand(std::span<const std::uint8_t> bytes, std::uint64_t timeStamp = 0);
  // The byte after the manufacturer id, where devices put their channel (0 when absent).
  std::uint8_t systemExclusiveChannel() const;
  MidiCommandPtr copy() const override { return std::make_shared<MidiSystemExclusiveCommand>(*this); }
  std::string description() const override;
};

// System common and real-time messages (0xF1 to 0xFF but 0xF7).
class MidiSystemMessageCommand : public MidiCommand {
 public:
  explicit MidiSystemMessageCommand(std::span<const std::uint8_t> bytes, std::uint64_t timeStamp = 0);
  MidiCommandPtr copy() const override { return std::make_shared<MidiSystemMessageCommand>(*this); }
};
