#pragma once
// The ALSA sequencer back end of the MIDI layer.
//
// One client, "Tolvane". Devices are the hardware clients (those with a sound
// card); each of their ports is an entity whose source and destination endpoints
// follow the port's capabilities. The system client, Midi Through and other
// programs' clients are not devices; other programs' ports are reported as
// virtual endpoints. The system announce port tells of devices plugged in and
// out. Input and virtual-destination events arrive on the back end's receive
// thread; time-stamped sends go out at their host time from a sender thread.

#include <memory>
#include <string>

#include "platform/midi/MidiServices.h"

namespace midi {

// Null, with the reason in `error`, when the sequencer cannot be opened
// (for example when /dev/snd/seq is missing).
std::unique_ptr<MidiServices> openAlsaMidiServices(std::string* error);

}  // namespace midi
