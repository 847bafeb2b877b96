#pragma once
// A note-on made by the computer keyboard, carrying the key event that made it.
// Nothing may depend on a note-on being of this kind.

#include <memory>
#include <optional>

#include "engine/records/QMSMIDICommandKeyEvent.h"
#include "platform/midikit/MidiCommand.h"

class QMSMIDINoteOnCommand : public MidiNoteOnCommand {
 public:
  // Channel number 0 to 15; without a time stamp, the current time.
  static std::shared_ptr<QMSMIDINoteOnCommand> noteOn(std::uint8_t note, std::uint8_t velocity, std::uint8_t channel,
                                                      std::optional<std::uint64_t> timeStamp = std::nullopt);
  using MidiNoteOnCommand::MidiNoteOnCommand;

  const std::shared_ptr<const QMSMIDICommandKeyEvent>& qms_event() const { return my_event; }
  void setQms_event(std::shared_ptr<const QMSMIDICommandKeyEvent> event) { my_event = std::move(event); }

  MidiCommandPtr copy() const override { return std::make_shared<QMSMIDINoteOnCommand>(*this); }

 private:
  std::shared_ptr<const QMSMIDICommandKeyEvent> my_event;
};
