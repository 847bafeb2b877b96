#pragma once
// The ALSA sequencer back end of the MIDI layer.
//
// One client, "Tolvane". Devices are the hardware clients (those with a sound
// card); each of their ports is an entity whose source and destination endpoints
// follow the port's capabilities. The system client, Midi Through and other
// programs' clients are not devices; other programs' ports are reported as
// virtual endpoints. The system announce port tells of devices plugged in and
// out. Input and virtual-destination events arrive on the back end's receive
// thread, stamped with the host time they reached our port; time-stamped sends
// go out at their host time from a sender thread; the client list is read
// again, and changes are told, on a device thread of its own.
//
// Endpoint and device handles name one appearance of a client: a client that
// leaves makes its handles invalid at once, so a send meant for an unplugged
// device never reaches another one that was given the same client number.

#include <memory>
#include <string>

#include "platform/midi/AlsaSequencer.h"
#include "platform/midi/MidiServices.h"

namespace midi {

// Null, with the reason in `error`, when the sequencer cannot be opened
// (for example when /dev/snd/seq is missing).
std::unique_ptr<MidiServices> openAlsaMidiServices(std::string* error);
// The back end over a given sequencer (tests give a scripted one). Null, with
// the reason, when the sequencer refuses our ports.
std::unique_ptr<MidiServices> makeAlsaMidiServices(std::unique_ptr<alsa::AlsaSequencer> sequencer, std::string* error);

}  // namespace midi
