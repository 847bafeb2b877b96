/*
 * Keeps a whole MIDI setup in memory: devices and endpoints are added and removed by calls, sends
 * are recorded instead of played, and input is pushed in by hand. Handles for devices, endpoints
 * and virtual destinations come from one counter, so no two kinds share a number. mutex_ guards
 * the state except the input handler, which is published separately. Handlers and observers run on
 * the calling thread after mutex_ is released, so they may call back into this object.
 */
#include "platform/midi/InProcessMidiServices.h"

#include <algorithm>

#include "platform/base/HostClock.h"

namespace midi {

DeviceDescription InProcessMidiServices::addDevice(const DeviceLayout& layout) {
  DeviceDescription device;
  {
    std::lock_guard lock(mutex_);
    // Counts the devices of this name already present. With one "Synth" in the list a second gets
    // twin 1, so its id is made from different input than the first one's.
    int twin = 0;
    for (const auto& d : devices_)
      if (d.name == layout.name) ++twin;
    const std::string twinText = std::to_string(twin);
    device.ref = nextRef_++;
    device.name = layout.name;
    device.manufacturer = layout.manufacturer;
    device.model = layout.model;
    device.uniqueId = uniqueIdFromNames({layout.name, twinText});
    std::vector<std::string> entityNames;
    for (const auto& e : layout.entities) entityNames.push_back(e.name);
    const auto entityTwins = twinIndexes(entityNames);
    for (std::size_t i = 0; i < layout.entities.size(); ++i) {
      const auto& e = layout.entities[i];
      const std::string entityTwin = std::to_string(entityTwins[i]);
      EntityDescription entity;
      entity.name = e.name;
      // The closing "source" or "destination" keeps the ids apart when an entity has one of each
      // under the same name.
      for (const auto& s : e.sources)
        entity.sources.push_back({nextRef_++, s, uniqueIdFromNames({layout.name, twinText, e.name, entityTwin, s, "source"})});
      for (const auto& d : e.destinations)
        entity.destinations.push_back(
            {nextRef_++, d, uniqueIdFromNames({layout.name, twinText, e.name, entityTwin, d, "destination"})});
      device.entities.push_back(std::move(entity));
    }
    devices_.push_back(device);
  }
  // notify locks mutex_ itself, so the block above has to end first. By then the device is already
  // in the list that a handler would read.
  notify({ChangeKind::DeviceAdded, device, {}});
  return device;
}

bool InProcessMidiServices::removeDevice(DeviceRef ref) {
  DeviceDescription removed;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d.ref == ref; });
    if (it == devices_.end()) return false;
    // Copied before the erase, since the notification still needs the full description.
    removed = *it;
    devices_.erase(it);
    // Connections end with the device, so pushToSource refuses these sources from now on. Packets
    // recorded for its destinations stay until clearSent.
    for (const auto& e : removed.entities)
      for (const auto& s : e.sources) connected_.erase(s.ref);
  }
  notify({ChangeKind::DeviceRemoved, removed, {}});
  return true;
}

EndpointDescription InProcessMidiServices::addVirtualEndpoint(const std::string& name) {
  EndpointDescription endpoint;
  {
    std::lock_guard lock(mutex_);
    endpoint = {nextRef_++, name, uniqueIdFromNames({"virtual", name})};
    virtualEndpoints_.push_back(endpoint);
  }
  notify({ChangeKind::VirtualEndpointAdded, {}, endpoint});
  return endpoint;
}

bool InProcessMidiServices::removeVirtualEndpoint(EndpointRef ref) {
  EndpointDescription removed;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(virtualEndpoints_.begin(), virtualEndpoints_.end(),
                           [&](const auto& e) { return e.ref == ref; });
    if (it == virtualEndpoints_.end()) return false;
    removed = *it;
    virtualEndpoints_.erase(it);
  }
  notify({ChangeKind::VirtualEndpointRemoved, {}, removed});
  return true;
}

// Plays the part of a device sending input. Returns false, and delivers nothing, when the source
// is not connected or no usable input handler is set.
bool InProcessMidiServices::pushToSource(EndpointRef source, const PacketList& packets) {
  {
    std::lock_guard lock(mutex_);
    if (!connected_.count(source)) return false;
  }
  const auto handler = inputHandler_.read();
  if (!handler || !*handler) return false;
  (*handler)(source, packets);
  return true;
}

// Returns a copy, so later sends do not change it; a destination that got nothing yields an empty
// list.
std::vector<InProcessMidiServices::SentPacket> InProcessMidiServices::sentTo(EndpointRef destination) const {
  std::lock_guard lock(mutex_);
  auto it = sent_.find(destination);
  return it == sent_.end() ? std::vector<SentPacket>{} : it->second;
}

// Forgets the recorded packets only; fill level and lost count of a paced destination stay as they
// are.
void InProcessMidiServices::clearSent() {
  std::lock_guard lock(mutex_);
  sent_.clear();
}

bool InProcessMidiServices::isConnected(EndpointRef source) const {
  std::lock_guard lock(mutex_);
  return connected_.count(source) > 0;
}

std::size_t InProcessMidiServices::connectedSourceCount() const {
  std::lock_guard lock(mutex_);
  return connected_.size();
}

// Delivers to a virtual destination by name. If several share the name, the last one met in the
// map gets the packets.
bool InProcessMidiServices::sendToVirtual(const std::string& name, const PacketList& packets) {
  std::shared_ptr<VirtualHandler> handler;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [ref, v] : virtualDestinations_)
      if (v.name == name) handler = v.handler;
  }
  if (!handler || !*handler) return false;
  (*handler)(packets);
  return true;
}

std::vector<DeviceDescription> InProcessMidiServices::devices() {
  std::lock_guard lock(mutex_);
  return devices_;
}

std::size_t InProcessMidiServices::virtualDestinationCount(const std::string& name) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [ref, v] : virtualDestinations_) n += v.name == name;
  return n;
}

std::vector<EndpointDescription> InProcessMidiServices::virtualEndpoints() {
  std::lock_guard lock(mutex_);
  return virtualEndpoints_;
}

void InProcessMidiServices::setChangeHandler(ChangeHandler handler) {
  std::lock_guard lock(mutex_);
  // A fresh object replaces the old one, so a notify already under way finishes with the handler
  // it picked up.
  changeHandler_ = std::make_shared<ChangeHandler>(std::move(handler));
}

void InProcessMidiServices::setInputHandler(InputHandler handler) {
  inputHandler_.publish(std::make_unique<const InputHandler>(std::move(handler)));
}

// Takes no lock, so the caller must hold mutex_. Only sources of devices count, not virtual
// endpoints.
bool InProcessMidiServices::isSource(EndpointRef ref) const {
  for (const auto& d : devices_)
    for (const auto& e : d.entities)
      for (const auto& s : e.sources)
        if (s.ref == ref) return true;
  return false;
}

// Like isSource, needs mutex_ held. Virtual endpoints and our own virtual destinations do not
// count, so send refuses them.
bool InProcessMidiServices::isDestination(EndpointRef ref) const {
  for (const auto& d : devices_)
    for (const auto& e : d.entities)
      for (const auto& s : e.destinations)
        if (s.ref == ref) return true;
  return false;
}

bool InProcessMidiServices::connectSource(EndpointRef source, std::string* error) {
  std::shared_ptr<std::function<void(EndpointRef, bool)>> observer;
  {
    std::lock_guard lock(mutex_);
    if (!isSource(source)) {
      if (error) *error = "no such source";
      return false;
    }
    // Connecting twice leaves one entry, but the observer is told each time.
    connected_[source] = true;
    observer = subscriptionObserver_;
  }
  if (observer) (*observer)(source, true);
  return true;
}

// Does not check the handle: the observer hears of a disconnect even for a source that was not
// connected.
void InProcessMidiServices::disconnectSource(EndpointRef source) {
  std::shared_ptr<std::function<void(EndpointRef, bool)>> observer;
  {
    std::lock_guard lock(mutex_);
    connected_.erase(source);
    observer = subscriptionObserver_;
  }
  if (observer) (*observer)(source, false);
}

void InProcessMidiServices::setSubscriptionObserver(std::function<void(EndpointRef, bool)> observer) {
  std::lock_guard lock(mutex_);
  // An empty function is stored as null, so callers need to test only the pointer.
  subscriptionObserver_ = observer ? std::make_shared<std::function<void(EndpointRef, bool)>>(std::move(observer)) : nullptr;
}

// Records packets at once, whatever their time stamp. If the destination has a pace, it also works
// out how many bytes a buffer of that size would have lost; the record still holds every packet in
// full.
bool InProcessMidiServices::send(EndpointRef destination, const PacketList& packets, std::string* error) {
  std::lock_guard lock(mutex_);
  if (!isDestination(destination)) {
    if (error) *error = "no such destination";
    return false;
  }
  auto& list = sent_[destination];
  for (const auto& p : packets) list.push_back({p.timeStamp, p.bytes});
  auto pace = paces_.find(destination);
  if (pace != paces_.end()) {
    auto& q = pace->second;
    const std::uint64_t now = base::hostTimeNow();
    for (const auto& p : packets) {
      // Time never runs backwards here, so the unsigned difference `due - q.last` cannot wrap. A
      // packet stamped 0 or in the past counts as arriving now.
      const std::uint64_t due = std::max({p.timeStamp, now, q.last});
      // First drains what left since the last packet, then fills. With capacity 100, rate 50 and
      // level 80, one second later the level is 30 and the room 70; a packet of 90 bytes brings
      // the level to 100 and adds 20 to lost.
      q.level = std::max(0.0, q.level - base::hostTicksToSeconds(due - q.last) * q.rate);
      q.last = due;
      const double room = static_cast<double>(q.capacity) - q.level;
      const double taken = std::min(room, static_cast<double>(p.bytes.size()));
      q.level += taken;
      q.lost += p.bytes.size() - static_cast<std::size_t>(taken);
    }
  }
  return true;
}

// Starts with an empty buffer and nothing lost, so calling it again also resets the count. The
// destination is not checked.
void InProcessMidiServices::setDestinationPace(EndpointRef destination, std::size_t bufferBytes, double bytesPerSecond) {
  std::lock_guard lock(mutex_);
  paces_[destination] = {bufferBytes, bytesPerSecond, 0, base::hostTimeNow(), 0};
}

std::size_t InProcessMidiServices::lostBytes(EndpointRef destination) const {
  std::lock_guard lock(mutex_);
  auto it = paces_.find(destination);
  return it == paces_.end() ? 0 : it->second.lost;
}

// Does not fail, so `error` is left untouched.
EndpointRef InProcessMidiServices::createVirtualDestination(const std::string& name, VirtualHandler handler,
                                                            std::string* error) {
  std::lock_guard lock(mutex_);
  const EndpointRef ref = nextRef_++;
  virtualDestinations_[ref] = {name, std::make_shared<VirtualHandler>(std::move(handler))};
  return ref;
}

void InProcessMidiServices::disposeVirtualDestination(EndpointRef destination) {
  std::lock_guard lock(mutex_);
  virtualDestinations_.erase(destination);
}

// Must be called without mutex_ held. It takes the handler under the lock but calls it outside, so
// the handler can ask for devices() or add more.
void InProcessMidiServices::notify(const Change& change) {
  std::shared_ptr<ChangeHandler> handler;
  {
    std::lock_guard lock(mutex_);
    handler = changeHandler_;
  }
  if (handler && *handler) (*handler)(change);
}

}  // namespace midi
