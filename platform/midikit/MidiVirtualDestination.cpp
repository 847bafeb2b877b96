#include "platform/midikit/MidiVirtualDestination.h"

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <vector>

#include "platform/midikit/MidiDeviceManager.h"

// How the receive thread reaches the destination without owning it: a plain
// pointer, set once the destination exists and cleared when it goes, and the
// threads delivering to it now, which its destructor waits for.
struct MidiVirtualDestination::Gate {
  std::mutex mutex;
  std::condition_variable idle;
  MidiVirtualDestination* destination = nullptr;
  std::vector<std::thread::id> delivering;
};

MidiVirtualDestination::MidiVirtualDestination(const midi::EndpointDescription& d,
                                               std::shared_ptr<midi::MidiServices> services, std::shared_ptr<Gate> gate)
    : MidiDestinationEndpoint(Kind::VirtualDestination, d), services_(std::move(services)), gate_(std::move(gate)) {}

std::shared_ptr<MidiVirtualDestination> MidiVirtualDestination::create(const std::string& name, Handler handler,
                                                                       std::string* error) {
  auto services = MidiDeviceManager::shared().services();
  // Input arriving while the destination is made, or after it is gone, finds
  // no destination in the gate and is dropped.
  auto gate = std::make_shared<Gate>();
  const midi::EndpointRef ref = services->createVirtualDestination(
      name,
      [gate](const midi::PacketList& packets) {
        MidiVirtualDestination* destination;
        {
          std::lock_guard lock(gate->mutex);
          destination = gate->destination;
          if (!destination) return;
          gate->delivering.push_back(std::this_thread::get_id());
        }
        destination->received(packets);
        std::lock_guard lock(gate->mutex);
        gate->delivering.erase(std::find(gate->delivering.begin(), gate->delivering.end(), std::this_thread::get_id()));
        gate->idle.notify_all();
      },
      error);
  if (!ref) return nullptr;
  auto destination = std::make_shared<MidiVirtualDestination>(
      midi::EndpointDescription{ref, name, midi::uniqueIdFromNames({"virtual destination", name})}, services, gate);
  destination->handler_ = std::move(handler);
  std::lock_guard lock(gate->mutex);
  gate->destination = destination.get();
  return destination;
}

MidiVirtualDestination::~MidiVirtualDestination() {
  {
    std::unique_lock lock(gate_->mutex);
    gate_->destination = nullptr;
    const auto self = std::this_thread::get_id();
    gate_->idle.wait(lock, [&] {
      return std::all_of(gate_->delivering.begin(), gate_->delivering.end(), [&](auto id) { return id == self; });
    });
  }
  services_->disposeVirtualDestination(reference());
}

void MidiVirtualDestination::received(const midi::PacketList& packets) {
  MidiCommandList commands;
  {
    std::lock_guard lock(mutex_);
    for (const auto& p : packets) parser_.parse(p.bytes, p.timeStamp, commands);
  }
  if (!commands.empty() && handler_) handler_(*this, commands);
}
