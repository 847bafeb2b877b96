/*
 * Fills an endpoint from its description and, once a device adopts it, stores weak links upward
 * and its own copy of the device identity.
 */
#include "platform/midikit/MidiEndpoint.h"

MidiEndpoint::MidiEndpoint(Kind kind, const midi::EndpointDescription& d)
    : kind_(kind), ref_(d.ref), name_(d.name), uniqueId_(d.uniqueId) {}

void MidiEndpoint::attach(const std::shared_ptr<MidiEntity>& entity, const std::shared_ptr<MidiDevice>& device,
                          MidiDeviceIdentity identity) {
  entity_ = entity;
  device_ = device;
  identity_ = std::move(identity);
}
