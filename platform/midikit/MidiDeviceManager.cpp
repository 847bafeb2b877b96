/*
 * Keeps the connections between MIDI sources and handlers, carries received packets to those
 * handlers and turns back end changes into main-thread notifications. Connecting and disconnecting
 * edit sources_ under mutex_, then publish a copy that received() reads without that lock. The
 * replaced copy is retired after mutex_ is released, since retiring waits for deliveries whose
 * handlers may themselves connect or disconnect. Device objects are reused through online_, so a
 * device that stays online keeps its identity across calls.
 */
#include "platform/midikit/MidiDeviceManager.h"

#include <algorithm>

#include "platform/base/Diagnostics.h"
#include "platform/base/MainQueue.h"
#include "platform/base/NotificationCenter.h"

MidiDeviceManager& MidiDeviceManager::shared() {
  struct Shared {
    std::mutex mutex;
    MidiDeviceManager* current = nullptr;
    // Kept reachable so that the leak checker knows they are held on purpose.
    std::vector<MidiDeviceManager*> replaced;
    bool failureLogged = false;
  };
  // Never destroyed: threads still running at exit may use the manager. A
  // manager replaced because other services were installed (tests) stays too:
  // callers may still hold a reference to it.
  static Shared* shared = new Shared;
  // Compared with the current manager's services below: a different object means that a new
  // manager has to take over.
  auto services = midi::sharedServices();
  std::lock_guard lock(shared->mutex);
  if (!shared->current || shared->current->services_ != services) {
    const std::string failure = midi::openFailure();
    if (!failure.empty() && !shared->failureLogged) {
      // The flag lives beside the managers rather than in one, so a replacement does not report
      // the failure again.
      shared->failureLogged = true;
      base::reportDiagnostic(
          2, "MIDI: " + failure + "; running without MIDI devices (on-screen and computer keyboards still play)");
    }
    if (shared->current) {
      // Clears the old manager's handlers and silences its queued notifications; references to it
      // stay valid.
      shared->current->detach();
      shared->replaced.push_back(shared->current);
    }
    shared->current = new MidiDeviceManager(std::move(services));
  }
  return *shared->current;
}

MidiDeviceManager::MidiDeviceManager(std::shared_ptr<midi::MidiServices> services) : services_(std::move(services)) {
  // The lambda holds its own share of the flag, so the flag can be tested even when `this` is no
  // longer usable. The test must come before any member is touched.
  services_->setInputHandler([this, alive = alive_](midi::EndpointRef source, const midi::PacketList& packets) {
    if (*alive) received(source, packets);
  });
  services_->setChangeHandler([this, alive = alive_](const midi::Change& change) {
    if (*alive) changed(change);
  });
}

MidiDeviceManager::~MidiDeviceManager() { detach(); }

void MidiDeviceManager::detach() {
  services_->setInputHandler({});
  services_->setChangeHandler({});
  *alive_ = false;
}

namespace {

// Whether the device object was made from this description: same handles,
// names and ids, entity by entity.
bool describes(const midi::DeviceDescription& d, const MidiDevice& device) {
  // Stricter than MidiDevice::isEqual: a changed name or handle makes the old object unfit for
  // reuse, although the two devices may still compare equal.
  if (device.reference() != d.ref || device.uniqueId() != d.uniqueId || device.displayName() != d.name ||
      device.manufacturer() != d.manufacturer || device.model() != d.model ||
      device.entities().size() != d.entities.size())
    return false;
  auto same = [](const auto& endpoints, const std::vector<midi::EndpointDescription>& described) {
    if (endpoints.size() != described.size()) return false;
    for (std::size_t i = 0; i < described.size(); ++i)
      if (endpoints[i]->reference() != described[i].ref || endpoints[i]->uniqueId() != described[i].uniqueId ||
          endpoints[i]->displayName() != described[i].name)
        return false;
    return true;
  };
  for (std::size_t i = 0; i < d.entities.size(); ++i) {
    const auto& entity = *device.entities()[i];
    if (!same(entity.sources(), d.entities[i].sources) || !same(entity.destinations(), d.entities[i].destinations))
      return false;
  }
  return true;
}

}  // namespace

// Does not add a newly made device to online_; the callers do that, under the same lock.
std::shared_ptr<MidiDevice> MidiDeviceManager::deviceFor(const midi::DeviceDescription& description) const {
  for (const auto& device : online_)
    if (describes(description, *device)) return device;
  return MidiDevice::deviceWithDescription(description);
}

std::vector<std::shared_ptr<MidiDevice>> MidiDeviceManager::availableDevices() const {
  // The back end is queried before mutex_ is taken, so that call does not hold up threads that
  // need the lock.
  const auto described = services_->devices();
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<MidiDevice>> out;
  out.reserve(described.size());
  for (const auto& d : described) out.push_back(deviceFor(d));
  // Replaces the whole list, so devices missing from the description drop out and live on only
  // through other holders.
  online_ = out;
  return out;
}

std::optional<MidiDeviceManager::TokenGroup> MidiDeviceManager::connectDevice(const std::shared_ptr<MidiDevice>& device,
                                                                              std::string* error,
                                                                              InputHandler handler) {
  if (!device) return std::nullopt;
  const auto sources = device->sources();
  if (sources.empty()) {
    if (error) *error = "the device has no source";
    return std::nullopt;
  }
  // All sources of the device share one handler object, so copying the source map for publication
  // copies pointers, not the function.
  auto shared = std::make_shared<InputHandler>(std::move(handler));
  TokenGroup tokens;
  for (const auto& source : sources) {
    const midi::EndpointRef ref = source->reference();
    bool first;
    Token token;
    base::Published<Sources>::Replaced replaced;
    {
      std::lock_guard lock(mutex_);
      auto& s = sources_[ref];
      // Decides whether the back end has to be asked to connect. Later connections also keep the
      // endpoint object stored by the first.
      first = s.connections.empty();
      if (first) s.endpoint = source;
      token = nextToken_++;
      s.connections.push_back({token, shared});
      replaced = publishSources();
    }
    // The handler is published before connectSource is called, so the first packets already find
    // it. Retiring has to stay outside the lock: a running handler may be waiting for mutex_ in
    // connectDevice or disconnect.
    published_.retire(replaced);
    if (first && !services_->connectSource(ref, error)) {
      {
        std::lock_guard lock(mutex_);
        sources_.erase(ref);
        replaced = publishSources();
      }
      published_.retire(replaced);
      // Undoes the sources connected earlier in this call: if the third of three fails, the first
      // two lose their new handlers again.
      disconnect(tokens);
      return std::nullopt;
    }
    tokens.push_back(token);
  }
  return tokens;
}

void MidiDeviceManager::disconnect(const TokenGroup& tokens) {
  std::vector<midi::EndpointRef> emptied;
  base::Published<Sources>::Replaced replaced;
  {
    std::lock_guard lock(mutex_);
    // Walks all sources because a token does not tell which one it belongs to. Unknown tokens
    // match nothing and are ignored.
    for (auto it = sources_.begin(); it != sources_.end();) {
      auto& list = it->second.connections;
      const auto before = list.size();
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const Connection& c) {
                                  return std::find(tokens.begin(), tokens.end(), c.token) != tokens.end();
                                }),
                 list.end());
      // Entries this call emptied are removed and remembered, so that the back end can be told
      // after the lock is released.
      if (before && list.empty()) {
        emptied.push_back(it->first);
        it = sources_.erase(it);
      } else {
        ++it;
      }
    }
    replaced = publishSources();
  }
  // Waits for a delivery that may still call a removed handler.
  published_.retire(replaced);
  for (auto ref : emptied) services_->disconnectSource(ref);
}

// Copies the map, but each copied Source shares its Parser, so running status and half-received
// system-exclusive data survive a republication.
base::Published<MidiDeviceManager::Sources>::Replaced MidiDeviceManager::publishSources() {
  return published_.swap(std::make_unique<const Sources>(sources_));
}

std::size_t MidiDeviceManager::handlerCount(midi::EndpointRef source) const {
  std::lock_guard lock(mutex_);
  auto it = sources_.find(source);
  return it == sources_.end() ? 0 : it->second.connections.size();
}

// Finds the source in the published copy, parses all packets into one command list and passes that
// list to each connected handler.
void MidiDeviceManager::received(midi::EndpointRef ref, const midi::PacketList& packets) {
  // Held while the handlers run, so that a disconnect waits for them.
  const auto sources = published_.read();
  if (!sources) return;
  auto it = sources->find(ref);
  if (it == sources->end() || it->second.connections.empty()) return;
  const Source& source = it->second;
  MidiCommandList commands;
  {
    // Released before the handlers run, so none of them is called with the parser locked.
    std::lock_guard lock(source.parser->mutex);
    for (const auto& p : packets) source.parser->parser.parse(p.bytes, p.timeStamp, commands);
  }
  // Handlers are not called when the bytes completed no command.
  if (commands.empty()) return;
  // The loop walks the held copy, so a handler that connects or disconnects does not disturb it.
  for (const auto& c : source.connections)
    if (*c.handler) (*c.handler)(source.endpoint, commands);
}

void MidiDeviceManager::changed(const midi::Change& change) {
  std::string name;
  std::shared_ptr<MidiDevice> device;
  switch (change.kind) {
    case midi::ChangeKind::DeviceAdded: name = MidiDeviceAdded; break;
    case midi::ChangeKind::DeviceRemoved: name = MidiDeviceRemoved; break;
    case midi::ChangeKind::VirtualEndpointAdded: name = MidiVirtualEndpointAdded; break;
    case midi::ChangeKind::VirtualEndpointRemoved: name = MidiVirtualEndpointRemoved; break;
  }
  std::map<std::string, std::any> info;
  if (change.kind == midi::ChangeKind::DeviceAdded || change.kind == midi::ChangeKind::DeviceRemoved) {
    std::lock_guard lock(mutex_);
    // Looks the device up before it is taken off the list, so a removal is announced with the
    // object that callers already know.
    auto device = deviceFor(change.device);
    // The device objects of the online devices live on here, so that endpoints
    // taken from them (a stored choice bound to one) keep their device.
    std::erase_if(online_, [&](const auto& d) { return d == device; });
    // With the erase above, a device already listed is moved to the end rather than entered twice.
    if (change.kind == midi::ChangeKind::DeviceAdded) online_.push_back(device);
    info[MidiDeviceKey] = std::move(device);
  }
  // The queued info owns the device, which keeps a removed one alive until its notification has
  // been posted.
  base::MainQueue::shared().async([alive = alive_, name, info = std::move(info)]() mutable {
    // A manager detached from its services meanwhile tells of nothing more.
    if (*alive) base::NotificationCenter::defaultCenter().post(name, {}, std::move(info));
  });
}

bool MidiDeviceManager::sendCommands(const MidiCommandList& commands,
                                     const std::shared_ptr<MidiDestinationEndpoint>& destination, std::string* error) {
  if (!destination) {
    if (error) *error = "no destination";
    return false;
  }
  // A command joins the last packet only if the time stamps match, and order is kept: stamps 5, 5,
  // 7, 5 make three packets.
  midi::PacketList packets;
  for (const auto& c : commands) {
    if (!c) continue;
    auto b = c->bytes();
    // Commands of one time stamp travel in one packet.
    if (packets.empty() || packets.back().timeStamp != c->timeStamp()) packets.push_back({c->timeStamp(), {}});
    packets.back().bytes.insert(packets.back().bytes.end(), b.begin(), b.end());
  }
  // An empty list, or one of null commands, counts as sent without calling the back end.
  if (packets.empty()) return true;
  return services_->send(destination->reference(), packets, error);
}
