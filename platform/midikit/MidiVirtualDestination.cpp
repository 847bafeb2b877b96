#include "platform/midikit/MidiVirtualDestination.h"

#include "platform/midikit/MidiDeviceManager.h"

MidiVirtualDestination::MidiVirtualDestination(const midi::EndpointDescription& d,
                                               std::shared_ptr<midi::MidiServices> services)
    : MidiDestinationEndpoint(Kind::VirtualDestination, d), services_(std::move(services)) {}

std::shared_ptr<MidiVirtualDestination> MidiVirtualDestination::create(const std::string& name, Handler handler,
                                                                       std::string* error) {
  auto services = MidiDeviceManager::shared().services();
  // The handler reaches the object through a cell filled once it exists, so
  // input arriving while it is made, or after it is gone, is dropped.
  // The receive thread reads the cell while this thread fills it: hence its lock.
  struct Cell {
    std::mutex mutex;
    std::weak_ptr<MidiVirtualDestination> destination;
  };
  auto cell = std::make_shared<Cell>();
  const midi::EndpointRef ref = services->createVirtualDestination(
      name,
      [cell](const midi::PacketList& packets) {
        std::shared_ptr<MidiVirtualDestination> self;
        {
          std::lock_guard lock(cell->mutex);
          self = cell->destination.lock();
        }
        if (self) self->received(packets);
      },
      error);
  if (!ref) return nullptr;
  auto destination = std::make_shared<MidiVirtualDestination>(
      midi::EndpointDescription{ref, name, midi::uniqueIdFromNames({"virtual destination", name})}, services);
  destination->handler_ = std::move(handler);
  destination->self_ = destination;
  {
    std::lock_guard lock(cell->mutex);
    cell->destination = destination;
  }
  return destination;
}

MidiVirtualDestination::~MidiVirtualDestination() { services_->disposeVirtualDestination(reference()); }

void MidiVirtualDestination::received(const midi::PacketList& packets) {
  MidiCommandList commands;
  {
    std::lock_guard lock(mutex_);
    for (const auto& p : packets) parser_.parse(p.bytes, p.timeStamp, commands);
  }
  auto self = self_.lock();
  if (!commands.empty() && self && handler_) handler_(self, commands);
}
