#include "platform/midi/AlsaMidiServices.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <semaphore>
#include <set>
#include <thread>

#include "platform/base/HostClock.h"
#include "platform/base/MpscRing.h"
#include "platform/base/Published.h"
#include "platform/base/RealtimeThread.h"
#include "platform/base/ThreadNames.h"
#include "platform/midi/AlsaEventCodec.h"
#include "platform/midi/TimedSender.h"

namespace midi {
namespace {

// Below the audio render thread's, which must never wait for MIDI.
constexpr int kReceivePriority = 60;

using alsa::Address;
using alsa::AlsaSequencer;
using alsa::AnnounceType;
using alsa::InputEvent;

constexpr char kClientName[] = "Tolvane";
// Plugging a device in announces its client and then each port; changes are
// gathered for this long so that one plug gives one "added".
constexpr std::uint64_t kSettleNanos = 150'000'000;
// How often the stamping queue's clock is measured against the host clock.
constexpr std::uint64_t kCalibrationNanos = 10'000'000'000;

// Same device: same appearance of the client (handle), same endpoints with the same handles.
bool sameDevice(const DeviceDescription& a, const DeviceDescription& b) {
  if (a.ref != b.ref || a.entities.size() != b.entities.size()) return false;
  auto same = [](const std::vector<EndpointDescription>& x, const std::vector<EndpointDescription>& y) {
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                      [](const auto& p, const auto& q) { return p.ref == q.ref && p.uniqueId == q.uniqueId; });
  };
  for (std::size_t i = 0; i < a.entities.size(); ++i)
    if (!same(a.entities[i].sources, b.entities[i].sources) ||
        !same(a.entities[i].destinations, b.entities[i].destinations))
      return false;
  return true;
}

class AlsaMidiServices final : public MidiServices {
 public:
  static std::unique_ptr<AlsaMidiServices> start(std::unique_ptr<AlsaSequencer> sequencer, std::string* error);
  ~AlsaMidiServices() override;

  std::string backEndName() const override { return "ALSA sequencer"; }
  std::vector<DeviceDescription> devices() override {
    std::lock_guard lock(mutex_);
    return devices_;
  }
  std::vector<EndpointDescription> virtualEndpoints() override {
    std::lock_guard lock(mutex_);
    return virtual_;
  }
  void setChangeHandler(ChangeHandler handler) override {
    std::lock_guard lock(mutex_);
    change_ = std::make_shared<ChangeHandler>(std::move(handler));
  }
  // Returns once a delivery to the previous handler has ended.
  void setInputHandler(InputHandler handler) override {
    base::Published<Routes>::Replaced replaced;
    {
      std::lock_guard lock(mutex_);
      input_ = std::make_shared<InputHandler>(std::move(handler));
      replaced = publishRoutes();
    }
    routes_.retire(replaced);
  }
  bool connectSource(EndpointRef source, std::string* error) override;
  void disconnectSource(EndpointRef source) override;
  bool send(EndpointRef destination, const PacketList& packets, std::string* error) override;
  EndpointRef createVirtualDestination(const std::string& name, VirtualHandler handler,
                                       std::string* error) override;
  void disposeVirtualDestination(EndpointRef destination) override;
  std::uint32_t outputPort() const override { return static_cast<std::uint32_t>(outPort_) + 1; }
  void shutdown() override;

 private:
  // One appearance of a client, from its first sight to its exit.
  struct Appearance {
    DeviceRef ref;
    std::string name;
    bool hardware;
    int twin;  // kept while it stays, so its identical twins keep theirs
  };
  // What the receive thread reads to hand input on, copied and published whole.
  struct Routes {
    std::vector<std::pair<Address, EndpointRef>> sources;  // other clients' ports, by address
    std::shared_ptr<InputHandler> input;
    std::vector<std::pair<int, std::shared_ptr<VirtualHandler>>> virtuals;  // our ports, by number
  };
  // An announce event, handed from the receive thread to the device thread.
  struct Announcement {
    AnnounceType type;
    Address about;
  };

  // What a rescan finds, before it replaces what was known.
  struct Listing {
    std::vector<DeviceDescription> devices;
    std::vector<EndpointDescription> virtuals;
  };

  explicit AlsaMidiServices(std::unique_ptr<AlsaSequencer> sequencer) : seq_(std::move(sequencer)) {}
  // Reads the client list again; with `announce`, tells the change handler what changed.
  void rescan(bool announce);
  // The steps of rescan: the clients that may be devices or programs; then,
  // under mutex_, their appearances, what they offer (dropping the endpoints
  // no longer present), and the changes from what was known.
  std::vector<alsa::ClientInfo> listClients();
  void updateAppearances(const std::vector<alsa::ClientInfo>& clients);
  Listing describe(const std::vector<alsa::ClientInfo>& clients,
                   const std::map<int, std::optional<std::string>>& models);
  void describeClient(const alsa::ClientInfo& c, const std::optional<std::string>& model, Listing& listing,
                      std::set<Address>& present);
  std::vector<Change> changesTo(const Listing& listing) const;
  void receive();
  void handle(const InputEvent& event, std::uint64_t woke);
  void watchDevices();
  // Under mutex_; the caller retires the previous routes outside it.
  base::Published<Routes>::Replaced publishRoutes();
  void calibrate();
  int output(EndpointRef destination, const std::vector<alsa::SeqEvent>& events);
  std::optional<Address> addressOf(EndpointRef ref);
  // Under mutex_.
  EndpointRef endpointFor(Address address);
  void forgetClient(int client);

  std::unique_ptr<AlsaSequencer> seq_;
  int client_ = -1;
  int inPort_ = -1;
  int outPort_ = -1;
  std::mutex shutdownMutex_;
  std::thread receiver_;
  // Rescans and tells of changes, so that the receive thread never waits for
  // the listing of clients or for a listener.
  std::thread watcher_;
  std::unique_ptr<TimedSender> sender_;
  // Receive thread only (and start-up, before it runs).
  std::optional<std::int64_t> queueOffset_;  // host time minus stamping-queue time
  std::uint64_t calibrationDue_ = 0;
  PacketList packets_{Packet{}};  // reused for every event
  // From the receive thread to the device thread.
  base::MpscRing<Announcement> announcements_{256};
  std::atomic<bool> announcementsLost_{false};
  std::counting_semaphore<> watcherWake_{0};
  std::atomic<bool> stopping_{false};
  base::Published<Routes> routes_;

  std::mutex mutex_;
  std::vector<DeviceDescription> devices_;
  std::vector<EndpointDescription> virtual_;
  std::uint64_t nextRef_ = 1;
  std::map<int, Appearance> clients_;
  std::map<EndpointRef, Address> endpoints_;  // other clients' ports now present
  std::map<Address, EndpointRef> byAddress_;
  std::map<int, std::shared_ptr<VirtualHandler>> virtualPorts_;  // our ports, by number
  std::map<EndpointRef, int> virtualRefs_;
  std::shared_ptr<ChangeHandler> change_;
  std::shared_ptr<InputHandler> input_;
};

std::unique_ptr<AlsaMidiServices> AlsaMidiServices::start(std::unique_ptr<AlsaSequencer> sequencer,
                                                          std::string* error) {
  std::unique_ptr<AlsaMidiServices> s(new AlsaMidiServices(std::move(sequencer)));
  auto& seq = *s->seq_;
  auto fail = [&](const char* what, int err) {
    if (error) *error = std::string(what) + ": " + seq.errorText(err);
    return nullptr;
  };
  s->client_ = seq.clientId();
  s->inPort_ = seq.createPort("Tolvane Input", alsa::CapWrite | alsa::CapNoExport, alsa::TypeApplication, true);
  if (s->inPort_ < 0) return fail("cannot create the input port", s->inPort_);
  s->outPort_ = seq.createPort("Tolvane Output", alsa::CapRead | alsa::CapNoExport, alsa::TypeApplication, false);
  if (s->outPort_ < 0) return fail("cannot create the output port", s->outPort_);
  const int err = seq.connectFrom(s->inPort_, {alsa::kSystemClient, alsa::kAnnouncePort});
  if (err < 0) return fail("cannot listen to the announce port", err);
  s->calibrate();
  s->rescan(false);
  s->packets_.front().bytes.reserve(64);
  s->sender_ = std::make_unique<TimedSender>();
  s->watcher_ = std::thread([p = s.get()] { p->watchDevices(); });
  s->receiver_ = std::thread([p = s.get()] { p->receive(); });
  return s;
}

AlsaMidiServices::~AlsaMidiServices() {
  sender_.reset();
  shutdown();
}

void AlsaMidiServices::shutdown() {
  std::lock_guard lock(shutdownMutex_);
  // The receive thread first: it wakes the device thread.
  if (receiver_.joinable()) {
    seq_->stop();
    receiver_.join();
  }
  if (watcher_.joinable()) {
    stopping_ = true;
    watcherWake_.release();
    watcher_.join();
  }
}

base::Published<AlsaMidiServices::Routes>::Replaced AlsaMidiServices::publishRoutes() {
  auto routes = std::make_unique<Routes>();
  routes->sources.assign(byAddress_.begin(), byAddress_.end());  // the map's order: sorted
  routes->input = input_;
  routes->virtuals.assign(virtualPorts_.begin(), virtualPorts_.end());
  return routes_.swap(std::move(routes));
}

EndpointRef AlsaMidiServices::endpointFor(Address address) {
  auto it = byAddress_.find(address);
  if (it != byAddress_.end()) return it->second;
  const EndpointRef ref = nextRef_++;
  byAddress_[address] = ref;
  endpoints_[ref] = address;
  return ref;
}

void AlsaMidiServices::forgetClient(int client) {
  clients_.erase(client);
  for (auto it = byAddress_.begin(); it != byAddress_.end();) {
    if (it->first.client == client) {
      endpoints_.erase(it->second);
      it = byAddress_.erase(it);
    } else {
      ++it;
    }
  }
}

std::optional<Address> AlsaMidiServices::addressOf(EndpointRef ref) {
  std::lock_guard lock(mutex_);
  auto it = endpoints_.find(ref);
  if (it == endpoints_.end()) return std::nullopt;
  return it->second;
}

void AlsaMidiServices::rescan(bool announce) {
  const auto clients = listClients();
  std::map<int, std::optional<std::string>> models;
  for (const auto& c : clients)
    if (c.card >= 0) models[c.client] = seq_->cardName(c.card);

  std::vector<Change> changes;
  std::shared_ptr<ChangeHandler> handler;
  base::Published<Routes>::Replaced replaced;
  {
    std::lock_guard lock(mutex_);
    updateAppearances(clients);
    Listing listing = describe(clients, models);
    if (announce) changes = changesTo(listing);
    devices_ = std::move(listing.devices);
    virtual_ = std::move(listing.virtuals);
    handler = change_;
    replaced = publishRoutes();
  }
  routes_.retire(replaced);
  if (handler && *handler)
    for (const auto& c : changes) (*handler)(c);
}

std::vector<alsa::ClientInfo> AlsaMidiServices::listClients() {
  auto clients = seq_->clients();
  // Kernel clients without a card (Midi Through) are neither devices nor programs.
  std::erase_if(clients, [&](const alsa::ClientInfo& c) {
    return c.client == alsa::kSystemClient || c.client == client_ || (c.card < 0 && !c.user);
  });
  return clients;
}

void AlsaMidiServices::updateAppearances(const std::vector<alsa::ClientInfo>& clients) {
  // A client that left, or whose number now belongs to another, is a new appearance.
  for (auto it = clients_.begin(); it != clients_.end();) {
    auto now = std::find_if(clients.begin(), clients.end(), [&](const auto& c) { return c.client == it->first; });
    const int number = (it++)->first;
    if (now == clients.end() || now->name != clients_[number].name || (now->card >= 0) != clients_[number].hardware)
      forgetClient(number);
  }
  for (const auto& c : clients) {
    if (clients_.count(c.client)) continue;
    std::set<int> taken;
    for (const auto& [number, a] : clients_)
      if (a.name == c.name && a.hardware == (c.card >= 0)) taken.insert(a.twin);
    int twin = 0;
    while (taken.count(twin)) ++twin;
    clients_[c.client] = {nextRef_++, c.name, c.card >= 0, twin};
  }
}

AlsaMidiServices::Listing AlsaMidiServices::describe(const std::vector<alsa::ClientInfo>& clients,
                                                     const std::map<int, std::optional<std::string>>& models) {
  Listing listing;
  std::set<Address> present;
  for (const auto& c : clients) {
    const auto model = models.find(c.client);
    describeClient(c, model != models.end() ? model->second : std::nullopt, listing, present);
  }
  for (auto it = byAddress_.begin(); it != byAddress_.end();) {
    if (present.count(it->first)) {
      ++it;
    } else {
      endpoints_.erase(it->second);
      it = byAddress_.erase(it);
    }
  }
  return listing;
}

void AlsaMidiServices::describeClient(const alsa::ClientInfo& c, const std::optional<std::string>& model,
                                      Listing& listing, std::set<Address>& present) {
  const auto& appearance = clients_[c.client];
  const std::string twin = std::to_string(appearance.twin);
  std::vector<alsa::PortInfo> ports;
  for (const auto& p : c.ports) {
    const bool source = (p.capability & alsa::CapRead) && (p.capability & alsa::CapSubsRead);
    const bool destination = (p.capability & alsa::CapWrite) && (p.capability & alsa::CapSubsWrite);
    if (!(p.capability & alsa::CapNoExport) && (source || destination)) ports.push_back(p);
  }
  std::vector<std::string> portNames;
  for (const auto& p : ports) portNames.push_back(p.name);
  const auto portTwins = twinIndexes(portNames);
  DeviceDescription d;
  d.ref = appearance.ref;
  d.name = c.name;
  d.model = model;
  d.uniqueId = uniqueIdFromNames({c.name, twin});
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const auto& p = ports[i];
    const Address address{c.client, p.port};
    present.insert(address);
    const EndpointRef ref = endpointFor(address);
    const std::string pt = std::to_string(portTwins[i]);
    // Other programs' ports are virtual endpoints; a device's are its entities.
    if (c.card < 0) {
      listing.virtuals.push_back({ref, p.name, uniqueIdFromNames({c.name, twin, p.name, pt, "program"})});
      continue;
    }
    EntityDescription e;
    e.name = p.name;
    if (p.capability & alsa::CapRead && p.capability & alsa::CapSubsRead)
      e.sources.push_back({ref, p.name, uniqueIdFromNames({c.name, twin, p.name, pt, "source"})});
    if (p.capability & alsa::CapWrite && p.capability & alsa::CapSubsWrite)
      e.destinations.push_back({ref, p.name, uniqueIdFromNames({c.name, twin, p.name, pt, "destination"})});
    d.entities.push_back(std::move(e));
  }
  if (c.card >= 0) listing.devices.push_back(std::move(d));
}

std::vector<Change> AlsaMidiServices::changesTo(const Listing& listing) const {
  std::vector<Change> changes;
  auto find = [](const std::vector<DeviceDescription>& list, std::int32_t id) {
    return std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.uniqueId == id; });
  };
  for (const auto& old : devices_) {
    auto now = find(listing.devices, old.uniqueId);
    if (now == listing.devices.end() || !sameDevice(old, *now)) changes.push_back({ChangeKind::DeviceRemoved, old, {}});
  }
  for (const auto& d : listing.devices) {
    auto before = find(devices_, d.uniqueId);
    if (before == devices_.end() || !sameDevice(*before, d)) changes.push_back({ChangeKind::DeviceAdded, d, {}});
  }
  auto has = [](const std::vector<EndpointDescription>& list, const EndpointDescription& e) {
    return std::any_of(list.begin(), list.end(), [&](const auto& x) { return x.uniqueId == e.uniqueId && x.ref == e.ref; });
  };
  for (const auto& e : virtual_)
    if (!has(listing.virtuals, e)) changes.push_back({ChangeKind::VirtualEndpointRemoved, {}, e});
  for (const auto& e : listing.virtuals)
    if (!has(virtual_, e)) changes.push_back({ChangeKind::VirtualEndpointAdded, {}, e});
  return changes;
}

void AlsaMidiServices::calibrate() {
  calibrationDue_ = base::hostTimeNow() + kCalibrationNanos;
  // The narrowest of a few readings bounds the error by half its width.
  std::optional<std::int64_t> best;
  std::uint64_t bestWidth = UINT64_MAX;
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t before = base::hostTimeNow();
    const auto queue = seq_->queueTime();
    const std::uint64_t after = base::hostTimeNow();
    if (!queue) return;
    if (after - before < bestWidth) {
      bestWidth = after - before;
      best = static_cast<std::int64_t>(before + (after - before) / 2) - static_cast<std::int64_t>(*queue);
    }
  }
  queueOffset_ = best;
}

void AlsaMidiServices::receive() {
  base::nameCurrentThread(base::kMidiReceiveThreadName);
  // Its own part of a channel message takes no lock and allocates nothing (a
  // long system-exclusive one may allocate), and rescans are left to the
  // device thread, so a note reaches the input handler as soon as this thread
  // runs.
  base::promoteCurrentThreadToRealtime("MIDI receive", kReceivePriority);
  InputEvent event;
  for (;;) {
    const std::uint64_t now = base::hostTimeNow();
    const std::uint64_t due = calibrationDue_;
    const int timeout = due > now ? static_cast<int>(std::min<std::uint64_t>((due - now) / 1'000'000 + 1, 60'000)) : 0;
    const auto wake = seq_->wait(timeout);
    if (wake == AlsaSequencer::Wake::Stop || wake == AlsaSequencer::Wake::Error) break;
    if (wake == AlsaSequencer::Wake::Input) {
      // Taken before anything is handled: input the sequencer did not stamp
      // arrived no later than this.
      const std::uint64_t woke = base::hostTimeNow();
      while (seq_->read(event)) handle(event, woke);
    }
    if (base::hostTimeNow() >= calibrationDue_) calibrate();
  }
}

void AlsaMidiServices::handle(const InputEvent& ev, std::uint64_t woke) {
  if (ev.kind == InputEvent::Kind::Announce) {
    if (ev.announced.client == client_) return;
    // A full ring loses which client left; the rescan still finds out.
    if (!announcements_.push({ev.announce, ev.announced})) announcementsLost_ = true;
    watcherWake_.release();
    return;
  }
  if (ev.kind != InputEvent::Kind::Midi) return;
  std::uint64_t stamp = woke;
  if (ev.queueTime && queueOffset_) {
    const std::int64_t t = static_cast<std::int64_t>(*ev.queueTime) + *queueOffset_;
    if (t > 0 && static_cast<std::uint64_t>(t) < woke) stamp = static_cast<std::uint64_t>(t);
  }
  Packet& packet = packets_.front();
  packet.timeStamp = stamp;
  alsa::bytesFromEvent(ev.midi, packet.bytes);
  if (packet.bytes.empty()) return;
  const auto routes = routes_.read();
  if (!routes) return;
  if (ev.destinationPort == inPort_) {
    const auto& sources = routes->sources;
    auto it = std::lower_bound(sources.begin(), sources.end(), ev.source,
                               [](const auto& entry, const Address& a) { return entry.first < a; });
    if (it != sources.end() && it->first == ev.source && routes->input && *routes->input)
      (*routes->input)(it->second, packets_);
    return;
  }
  const auto& virtuals = routes->virtuals;
  auto it = std::lower_bound(virtuals.begin(), virtuals.end(), ev.destinationPort,
                             [](const auto& entry, int port) { return entry.first < port; });
  if (it != virtuals.end() && it->first == ev.destinationPort && it->second && *it->second) (*it->second)(packets_);
}

void AlsaMidiServices::watchDevices() {
  std::uint64_t rescanDue = 0;
  while (!stopping_) {
    const std::uint64_t now = base::hostTimeNow();
    if (!rescanDue) watcherWake_.acquire();
    else if (rescanDue > now) watcherWake_.try_acquire_for(std::chrono::nanoseconds(rescanDue - now));
    if (stopping_) break;
    bool announced = announcementsLost_.exchange(false);
    bool forgot = false;
    base::Published<Routes>::Replaced replaced;
    {
      std::lock_guard lock(mutex_);
      Announcement a;
      while (announcements_.pop(a)) {
        announced = true;
        // A client or port that left is gone for sends at once; the device
        // list follows once the changes have settled.
        if (a.type == AnnounceType::ClientExit) {
          forgetClient(a.about.client);
          forgot = true;
        } else if (a.type == AnnounceType::PortExit) {
          if (auto it = byAddress_.find(a.about); it != byAddress_.end()) {
            endpoints_.erase(it->second);
            byAddress_.erase(it);
            forgot = true;
          }
        }
      }
      if (forgot) replaced = publishRoutes();
    }
    if (forgot) routes_.retire(replaced);
    if (announced) rescanDue = base::hostTimeNow() + kSettleNanos;
    if (rescanDue && base::hostTimeNow() >= rescanDue) {
      rescanDue = 0;
      rescan(true);
    }
  }
}

bool AlsaMidiServices::connectSource(EndpointRef source, std::string* error) {
  const auto address = addressOf(source);
  if (!address) {
    if (error) *error = "no such source";
    return false;
  }
  const int err = seq_->connectFrom(inPort_, *address);
  if (err < 0 && err != -EBUSY) {  // EBUSY: already connected
    if (error) *error = seq_->errorText(err);
    return false;
  }
  return true;
}

void AlsaMidiServices::disconnectSource(EndpointRef source) {
  if (const auto address = addressOf(source)) seq_->disconnectFrom(inPort_, *address);
}

int AlsaMidiServices::output(EndpointRef destination, const std::vector<alsa::SeqEvent>& events) {
  // Looked up at the moment of sending: a device unplugged meanwhile is not
  // reached through the number another device may have been given since.
  const auto address = addressOf(destination);
  if (!address) return -ENODEV;
  int result = 0;
  for (const auto& e : events) {
    const int err = seq_->output(outPort_, *address, e);
    if (err < 0) result = err;
  }
  return result;
}

bool AlsaMidiServices::send(EndpointRef destination, const PacketList& packets, std::string* error) {
  if (!addressOf(destination)) {
    if (error) *error = "no such destination";
    return false;
  }
  const std::uint64_t now = base::hostTimeNow();
  bool ok = true;
  for (const auto& packet : packets) {
    auto events = alsa::eventsFromBytes(packet.bytes);
    if (events.empty()) continue;
    if (packet.timeStamp <= now) {
      const int err = output(destination, events);
      if (err < 0) {
        if (error) *error = err == -ENODEV ? std::string("no such destination") : seq_->errorText(err);
        ok = false;
      }
    } else {
      sender_->at(packet.timeStamp, [this, destination, events = std::move(events)] { output(destination, events); });
    }
  }
  return ok;
}

EndpointRef AlsaMidiServices::createVirtualDestination(const std::string& name, VirtualHandler handler,
                                                       std::string* error) {
  const int port = seq_->createPort(name, alsa::CapWrite | alsa::CapSubsWrite,
                                    alsa::TypeMidiGeneric | alsa::TypeApplication, true);
  if (port < 0) {
    if (error) *error = seq_->errorText(port);
    return 0;
  }
  EndpointRef ref;
  base::Published<Routes>::Replaced replaced;
  {
    std::lock_guard lock(mutex_);
    virtualPorts_[port] = std::make_shared<VirtualHandler>(std::move(handler));
    ref = nextRef_++;
    virtualRefs_[ref] = port;
    replaced = publishRoutes();
  }
  routes_.retire(replaced);
  return ref;
}

void AlsaMidiServices::disposeVirtualDestination(EndpointRef destination) {
  int port;
  base::Published<Routes>::Replaced replaced;
  {
    std::lock_guard lock(mutex_);
    auto it = virtualRefs_.find(destination);
    if (it == virtualRefs_.end()) return;
    port = it->second;
    virtualRefs_.erase(it);
    virtualPorts_.erase(port);
    replaced = publishRoutes();
  }
  routes_.retire(replaced);
  seq_->deletePort(port);
}

}  // namespace

std::unique_ptr<MidiServices> makeAlsaMidiServices(std::unique_ptr<alsa::AlsaSequencer> sequencer, std::string* error) {
  if (!sequencer) return nullptr;
  return AlsaMidiServices::start(std::move(sequencer), error);
}

std::unique_ptr<MidiServices> openAlsaMidiServices(std::string* error) {
  return makeAlsaMidiServices(alsa::openAlsaSequencer(kClientName, error), error);
}

}  // namespace midi
