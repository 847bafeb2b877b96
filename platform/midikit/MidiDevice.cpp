/*
 * Builds device objects from a back end description or around loose endpoints, and flattens and
 * compares them. Both factories fill in the entities first and call attachEndpoints last, because
 * the identity each endpoint stores is taken from the finished device. Ownership runs downward
 * through shared pointers and the links back up are weak, so holding an endpoint does not keep its
 * device alive.
 */
#include "platform/midikit/MidiDevice.h"

namespace {

// Compares position by position, so the same endpoints in another order count as different.
// Elements are dereferenced unchecked: the lists must hold no null pointers.
template <class T>
bool sameEndpoints(const std::vector<std::shared_ptr<T>>& a, const std::vector<std::shared_ptr<T>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!a[i]->isEqual(*b[i])) return false;
  return true;
}

}  // namespace

bool MidiEntity::isEqual(const MidiEntity& other) const {
  return sameEndpoints(sources_, other.sources_) && sameEndpoints(destinations_, other.destinations_);
}

std::shared_ptr<MidiDevice> MidiDevice::deviceWithDescription(const midi::DeviceDescription& d) {
  auto device = std::make_shared<MidiDevice>();
  device->ref_ = d.ref;
  device->name_ = d.name;
  device->manufacturer_ = d.manufacturer;
  device->model_ = d.model;
  device->uniqueId_ = d.uniqueId;
  for (const auto& e : d.entities) {
    auto entity = std::make_shared<MidiEntity>();
    entity->name_ = e.name;
    for (const auto& s : e.sources) entity->sources_.push_back(std::make_shared<MidiSourceEndpoint>(s));
    for (const auto& s : e.destinations) entity->destinations_.push_back(std::make_shared<MidiDestinationEndpoint>(s));
    device->entities_.push_back(std::move(entity));
  }
  // The new shared pointer is passed in because the weak back links have to be made from it.
  device->attachEndpoints(device);
  return device;
}

std::shared_ptr<MidiDevice> MidiDevice::deviceWithVirtualEndpoints(
    const std::vector<std::shared_ptr<MidiEndpoint>>& endpoints) {
  auto device = std::make_shared<MidiDevice>();
  device->virtual_ = true;
  device->virtualEndpoints_ = endpoints;
  // The name stays empty when the list is empty or its first entry is null, even if a later entry
  // has a name.
  if (!endpoints.empty() && endpoints.front()) device->name_ = endpoints.front()->displayName();
  for (const auto& endpoint : endpoints) {
    if (!endpoint) continue;
    auto entity = std::make_shared<MidiEntity>();
    entity->name_ = endpoint->displayName();
    // The dynamic type picks the list, so a class derived from MidiDestinationEndpoint lands among
    // the destinations.
    if (auto s = std::dynamic_pointer_cast<MidiSourceEndpoint>(endpoint)) entity->sources_.push_back(s);
    if (auto d = std::dynamic_pointer_cast<MidiDestinationEndpoint>(endpoint)) entity->destinations_.push_back(d);
    device->entities_.push_back(std::move(entity));
  }
  device->attachEndpoints(device);
  return device;
}

std::uint64_t MidiDevice::identityNumber() const {
  // A plain device with unique id -2 yields 18446744073709551614, while a virtual one around a
  // single endpoint yields 1.
  if (virtual_) return entities_.size();
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(uniqueId_));
}

MidiDeviceIdentity MidiDevice::identity() const { return {name_, manufacturer_, model_, identityNumber()}; }

void MidiDevice::attachEndpoints(const std::shared_ptr<MidiDevice>& self) {
  const auto id = identity();
  for (const auto& entity : entities_) {
    entity->device_ = self;
    for (const auto& s : entity->sources_) s->attach(entity, self, id);
    for (const auto& d : entity->destinations_) d->attach(entity, self, id);
  }
}

std::vector<std::shared_ptr<MidiSourceEndpoint>> MidiDevice::sources() const {
  std::vector<std::shared_ptr<MidiSourceEndpoint>> out;
  for (const auto& e : entities_) out.insert(out.end(), e->sources().begin(), e->sources().end());
  return out;
}

std::vector<std::shared_ptr<MidiDestinationEndpoint>> MidiDevice::destinations() const {
  std::vector<std::shared_ptr<MidiDestinationEndpoint>> out;
  for (const auto& e : entities_) out.insert(out.end(), e->destinations().begin(), e->destinations().end());
  return out;
}

bool MidiDevice::isEqual(const MidiDevice& other) const {
  // Names are not compared, so a renamed device still equals its earlier object. The size check
  // also keeps the shared index below in range.
  if (virtual_ != other.virtual_ || uniqueId_ != other.uniqueId_ || entities_.size() != other.entities_.size())
    return false;
  for (std::size_t i = 0; i < entities_.size(); ++i)
    if (!entities_[i]->isEqual(*other.entities_[i])) return false;
  return true;
}
