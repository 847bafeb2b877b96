/*
 * Makes a note-on command; a given time stamp is used as it is, even 0, and only a missing one is
 * replaced by the current time.
 */
#include "engine/records/QMSMIDINoteOnCommand.h"

#include "platform/midikit/MidiTime.h"

std::shared_ptr<QMSMIDINoteOnCommand> QMSMIDINoteOnCommand::noteOn(std::uint8_t note, std::uint8_t velocity,
                                                                   std::uint8_t channel,
                                                                   std::optional<std::uint64_t> timeStamp) {
  return std::make_shared<QMSMIDINoteOnCommand>(note, velocity, channel, timeStamp ? *timeStamp : MidiCurrentTimeStamp());
}
