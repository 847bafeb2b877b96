#include "platform/midi/AlsaMidiServices.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/HostClock.h"
#include "platform/midi/AlsaEventCodec.h"
#include "platform/midi/TimedSender.h"

namespace midi {
namespace {

using alsa::SeqEvent;
using alsa::SeqEventType;

constexpr char kClientName[] = "Tolvane";
// Plugging a device in announces its client and then each port; changes are
// gathered for this long so that one plug gives one "added".
constexpr std::uint64_t kSettleNanos = 150'000'000;

EndpointRef refFor(int client, int port) {
  return ((static_cast<std::uint64_t>(client) + 1) << 32) | static_cast<std::uint32_t>(port);
}
bool decodeRef(EndpointRef ref, int& client, int& port) {
  if ((ref >> 32) == 0) return false;
  client = static_cast<int>((ref >> 32) - 1);
  port = static_cast<int>(ref & 0xffffffffu);
  return true;
}

bool toSeqEvent(const snd_seq_event_t& ev, SeqEvent& out) {
  out = {};
  switch (ev.type) {
    case SND_SEQ_EVENT_NOTEON:
    case SND_SEQ_EVENT_NOTEOFF:
    case SND_SEQ_EVENT_KEYPRESS:
      out.channel = ev.data.note.channel;
      out.note = ev.data.note.note;
      out.velocity = ev.data.note.velocity;
      break;
    case SND_SEQ_EVENT_CONTROLLER:
    case SND_SEQ_EVENT_PGMCHANGE:
    case SND_SEQ_EVENT_CHANPRESS:
    case SND_SEQ_EVENT_PITCHBEND:
    case SND_SEQ_EVENT_CONTROL14:
    case SND_SEQ_EVENT_NONREGPARAM:
    case SND_SEQ_EVENT_REGPARAM:
    case SND_SEQ_EVENT_SONGPOS:
    case SND_SEQ_EVENT_SONGSEL:
    case SND_SEQ_EVENT_QFRAME:
      out.channel = ev.data.control.channel;
      out.param = ev.data.control.param;
      out.value = ev.data.control.value;
      break;
    case SND_SEQ_EVENT_START:
    case SND_SEQ_EVENT_CONTINUE:
    case SND_SEQ_EVENT_STOP:
    case SND_SEQ_EVENT_CLOCK:
    case SND_SEQ_EVENT_TICK:
    case SND_SEQ_EVENT_TUNE_REQUEST:
    case SND_SEQ_EVENT_RESET:
    case SND_SEQ_EVENT_SENSING:
      break;
    case SND_SEQ_EVENT_SYSEX: {
      const auto* p = static_cast<const std::uint8_t*>(ev.data.ext.ptr);
      if (p) out.sysex.assign(p, p + ev.data.ext.len);
      break;
    }
    default:
      return false;
  }
  out.type = static_cast<SeqEventType>(ev.type);
  return true;
}

void fillEvent(const SeqEvent& e, snd_seq_event_t& ev) {
  snd_seq_ev_clear(&ev);
  ev.type = static_cast<snd_seq_event_type_t>(e.type);
  switch (e.type) {
    case SeqEventType::NoteOn:
    case SeqEventType::NoteOff:
    case SeqEventType::KeyPress:
      ev.data.note.channel = e.channel;
      ev.data.note.note = e.note;
      ev.data.note.velocity = e.velocity;
      break;
    case SeqEventType::Sysex:
      snd_seq_ev_set_sysex(&ev, static_cast<unsigned>(e.sysex.size()), const_cast<std::uint8_t*>(e.sysex.data()));
      break;
    default:
      ev.data.control.channel = e.channel;
      ev.data.control.param = e.param;
      ev.data.control.value = e.value;
      break;
  }
}

struct PortRecord {
  int port;
  std::string name;
  bool source;
  bool destination;
};
struct ClientRecord {
  int client;
  std::string name;
  int card;
  bool user;
  std::vector<PortRecord> ports;
};

bool sameEndpoints(const DeviceDescription& a, const DeviceDescription& b) {
  if (a.entities.size() != b.entities.size()) return false;
  for (std::size_t i = 0; i < a.entities.size(); ++i) {
    auto ids = [](const std::vector<EndpointDescription>& v) {
      std::vector<std::int32_t> out;
      for (const auto& e : v) out.push_back(e.uniqueId);
      return out;
    };
    if (ids(a.entities[i].sources) != ids(b.entities[i].sources) ||
        ids(a.entities[i].destinations) != ids(b.entities[i].destinations))
      return false;
  }
  return true;
}

class AlsaMidiServices final : public MidiServices {
 public:
  static std::unique_ptr<AlsaMidiServices> open(std::string* error);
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
  void setInputHandler(InputHandler handler) override {
    std::lock_guard lock(mutex_);
    input_ = std::make_shared<InputHandler>(std::move(handler));
  }
  bool connectSource(EndpointRef source, std::string* error) override;
  void disconnectSource(EndpointRef source) override;
  bool send(EndpointRef destination, const PacketList& packets, std::string* error) override;
  EndpointRef createVirtualDestination(const std::string& name, VirtualHandler handler,
                                       std::string* error) override;
  void disposeVirtualDestination(EndpointRef destination) override;
  std::uint32_t outputPort() const override { return static_cast<std::uint32_t>(outPort_) + 1; }

 private:
  AlsaMidiServices() = default;
  std::vector<ClientRecord> queryClients();
  void rescan(bool announce);
  void receive();
  void handle(const snd_seq_event_t& ev);
  int output(int client, int port, const std::vector<SeqEvent>& events);

  snd_seq_t* seq_ = nullptr;
  int client_ = -1;
  int inPort_ = -1;
  int outPort_ = -1;
  int wakeFd_ = -1;
  std::thread receiver_;
  std::unique_ptr<TimedSender> sender_;
  std::uint64_t rescanDue_ = 0;  // receive thread only

  std::mutex outMutex_;  // output on the sequencer handle
  std::mutex mutex_;
  std::vector<DeviceDescription> devices_;
  std::vector<EndpointDescription> virtual_;
  std::map<int, std::shared_ptr<VirtualHandler>> virtualPorts_;
  std::shared_ptr<ChangeHandler> change_;
  std::shared_ptr<InputHandler> input_;
};

std::unique_ptr<AlsaMidiServices> AlsaMidiServices::open(std::string* error) {
  std::unique_ptr<AlsaMidiServices> s(new AlsaMidiServices());
  auto fail = [&](const char* what, int err) {
    if (error) *error = std::string(what) + ": " + snd_strerror(err);
    return nullptr;
  };
  int err = snd_seq_open(&s->seq_, "default", SND_SEQ_OPEN_DUPLEX, 0);
  if (err < 0) {
    s->seq_ = nullptr;
    return fail("cannot open the ALSA sequencer", err);
  }
  snd_seq_set_client_name(s->seq_, kClientName);
  s->client_ = snd_seq_client_id(s->seq_);
  s->inPort_ = snd_seq_create_simple_port(s->seq_, "Tolvane Input",
                                          SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                          SND_SEQ_PORT_TYPE_APPLICATION);
  if (s->inPort_ < 0) return fail("cannot create the input port", s->inPort_);
  s->outPort_ = snd_seq_create_simple_port(s->seq_, "Tolvane Output",
                                           SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_NO_EXPORT,
                                           SND_SEQ_PORT_TYPE_APPLICATION);
  if (s->outPort_ < 0) return fail("cannot create the output port", s->outPort_);
  err = snd_seq_connect_from(s->seq_, s->inPort_, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
  if (err < 0) return fail("cannot listen to the announce port", err);
  s->wakeFd_ = eventfd(0, EFD_CLOEXEC);
  if (s->wakeFd_ < 0) return fail("cannot make the wake descriptor", -errno);
  s->rescan(false);
  s->sender_ = std::make_unique<TimedSender>();
  s->receiver_ = std::thread([p = s.get()] { p->receive(); });
  return s;
}

AlsaMidiServices::~AlsaMidiServices() {
  sender_.reset();
  if (receiver_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    receiver_.join();
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
  if (seq_) snd_seq_close(seq_);
}

std::vector<ClientRecord> AlsaMidiServices::queryClients() {
  std::vector<ClientRecord> clients;
  snd_seq_client_info_t* cinfo;
  snd_seq_port_info_t* pinfo;
  snd_seq_client_info_alloca(&cinfo);
  snd_seq_port_info_alloca(&pinfo);
  snd_seq_client_info_set_client(cinfo, -1);
  while (snd_seq_query_next_client(seq_, cinfo) >= 0) {
    const int c = snd_seq_client_info_get_client(cinfo);
    if (c == SND_SEQ_CLIENT_SYSTEM || c == client_) continue;
    ClientRecord rec{c, snd_seq_client_info_get_name(cinfo), snd_seq_client_info_get_card(cinfo),
                     snd_seq_client_info_get_type(cinfo) == SND_SEQ_USER_CLIENT, {}};
    snd_seq_port_info_set_client(pinfo, c);
    snd_seq_port_info_set_port(pinfo, -1);
    while (snd_seq_query_next_port(seq_, pinfo) >= 0) {
      const unsigned caps = snd_seq_port_info_get_capability(pinfo);
      if (caps & SND_SEQ_PORT_CAP_NO_EXPORT) continue;
      const bool source = (caps & SND_SEQ_PORT_CAP_READ) && (caps & SND_SEQ_PORT_CAP_SUBS_READ);
      const bool destination = (caps & SND_SEQ_PORT_CAP_WRITE) && (caps & SND_SEQ_PORT_CAP_SUBS_WRITE);
      if (!source && !destination) continue;
      rec.ports.push_back({snd_seq_port_info_get_port(pinfo), snd_seq_port_info_get_name(pinfo), source, destination});
    }
    clients.push_back(std::move(rec));
  }
  return clients;
}

void AlsaMidiServices::rescan(bool announce) {
  const auto clients = queryClients();
  std::vector<DeviceDescription> devices;
  std::vector<EndpointDescription> virtuals;
  std::vector<std::string> hardwareNames, userNames;
  for (const auto& c : clients) (c.card >= 0 ? hardwareNames : userNames).push_back(c.name);
  const auto hardwareTwins = twinIndexes(hardwareNames);
  const auto userTwins = twinIndexes(userNames);
  std::size_t h = 0, u = 0;
  for (const auto& c : clients) {
    // Kernel clients without a card (Midi Through) are neither devices nor programs.
    if (c.card < 0 && !c.user) continue;
    const std::string twin = std::to_string(c.card >= 0 ? hardwareTwins[h++] : userTwins[u++]);
    std::vector<std::string> portNames;
    for (const auto& p : c.ports) portNames.push_back(p.name);
    const auto portTwins = twinIndexes(portNames);
    if (c.card < 0) {
      for (std::size_t i = 0; i < c.ports.size(); ++i) {
        const auto& p = c.ports[i];
        const std::string pt = std::to_string(portTwins[i]);
        virtuals.push_back({refFor(c.client, p.port), p.name, uniqueIdFromNames({c.name, twin, p.name, pt, "program"})});
      }
      continue;
    }
    DeviceDescription d;
    d.ref = static_cast<DeviceRef>(c.client) + 1;
    d.name = c.name;
    char* cardName = nullptr;
    if (snd_card_get_name(c.card, &cardName) >= 0 && cardName) {
      d.model = std::string(cardName);
      free(cardName);
    }
    d.uniqueId = uniqueIdFromNames({c.name, twin});
    for (std::size_t i = 0; i < c.ports.size(); ++i) {
      const auto& p = c.ports[i];
      const std::string pt = std::to_string(portTwins[i]);
      EntityDescription e;
      e.name = p.name;
      const EndpointRef ref = refFor(c.client, p.port);
      if (p.source) e.sources.push_back({ref, p.name, uniqueIdFromNames({c.name, twin, p.name, pt, "source"})});
      if (p.destination)
        e.destinations.push_back({ref, p.name, uniqueIdFromNames({c.name, twin, p.name, pt, "destination"})});
      d.entities.push_back(std::move(e));
    }
    devices.push_back(std::move(d));
  }

  std::vector<Change> changes;
  std::shared_ptr<ChangeHandler> handler;
  {
    std::lock_guard lock(mutex_);
    if (announce) {
      auto findDevice = [](const std::vector<DeviceDescription>& list, std::int32_t id) {
        return std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.uniqueId == id; });
      };
      for (const auto& old : devices_) {
        auto now = findDevice(devices, old.uniqueId);
        if (now == devices.end() || !sameEndpoints(old, *now)) changes.push_back({ChangeKind::DeviceRemoved, old, {}});
      }
      for (const auto& d : devices) {
        auto before = findDevice(devices_, d.uniqueId);
        if (before == devices_.end() || !sameEndpoints(*before, d)) changes.push_back({ChangeKind::DeviceAdded, d, {}});
      }
      auto hasEndpoint = [](const std::vector<EndpointDescription>& list, std::int32_t id) {
        return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.uniqueId == id; });
      };
      for (const auto& e : virtual_)
        if (!hasEndpoint(virtuals, e.uniqueId)) changes.push_back({ChangeKind::VirtualEndpointRemoved, {}, e});
      for (const auto& e : virtuals)
        if (!hasEndpoint(virtual_, e.uniqueId)) changes.push_back({ChangeKind::VirtualEndpointAdded, {}, e});
    }
    devices_ = std::move(devices);
    virtual_ = std::move(virtuals);
    handler = change_;
  }
  if (handler && *handler)
    for (const auto& c : changes) (*handler)(c);
}

void AlsaMidiServices::receive() {
  const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
  std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
  snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(count), POLLIN);
  fds[count] = {wakeFd_, POLLIN, 0};
  for (;;) {
    int timeout = -1;
    if (rescanDue_) {
      const std::uint64_t now = base::hostTimeNow();
      timeout = rescanDue_ > now ? static_cast<int>((rescanDue_ - now) / 1'000'000) + 1 : 0;
    }
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) break;
    if (fds[count].revents & POLLIN) break;
    if (ready > 0) {
      do {
        snd_seq_event_t* ev = nullptr;
        const int r = snd_seq_event_input(seq_, &ev);
        if (r < 0 || !ev) break;  // -ENOSPC: the kernel dropped events; go on with the next
        handle(*ev);
      } while (snd_seq_event_input_pending(seq_, 0) > 0);
    }
    if (rescanDue_ && base::hostTimeNow() >= rescanDue_) {
      rescanDue_ = 0;
      rescan(true);
    }
  }
}

void AlsaMidiServices::handle(const snd_seq_event_t& ev) {
  if (ev.source.client == SND_SEQ_CLIENT_SYSTEM && ev.source.port == SND_SEQ_PORT_SYSTEM_ANNOUNCE) {
    switch (ev.type) {
      case SND_SEQ_EVENT_CLIENT_START:
      case SND_SEQ_EVENT_CLIENT_EXIT:
      case SND_SEQ_EVENT_CLIENT_CHANGE:
      case SND_SEQ_EVENT_PORT_START:
      case SND_SEQ_EVENT_PORT_EXIT:
      case SND_SEQ_EVENT_PORT_CHANGE:
        if (ev.data.addr.client != client_) rescanDue_ = base::hostTimeNow() + kSettleNanos;
        break;
      default:
        break;
    }
    return;
  }
  SeqEvent event;
  if (!toSeqEvent(ev, event)) return;
  Packet packet{base::hostTimeNow(), alsa::bytesFromEvent(event)};
  if (packet.bytes.empty()) return;
  const PacketList list{std::move(packet)};
  if (ev.dest.port == inPort_) {
    std::shared_ptr<InputHandler> handler;
    {
      std::lock_guard lock(mutex_);
      handler = input_;
    }
    if (handler && *handler) (*handler)(refFor(ev.source.client, ev.source.port), list);
    return;
  }
  std::shared_ptr<VirtualHandler> handler;
  {
    std::lock_guard lock(mutex_);
    auto it = virtualPorts_.find(ev.dest.port);
    if (it != virtualPorts_.end()) handler = it->second;
  }
  if (handler && *handler) (*handler)(list);
}

bool AlsaMidiServices::connectSource(EndpointRef source, std::string* error) {
  int client, port;
  if (!decodeRef(source, client, port)) {
    if (error) *error = "no such source";
    return false;
  }
  const int err = snd_seq_connect_from(seq_, inPort_, client, port);
  if (err < 0 && err != -EBUSY) {  // EBUSY: already connected
    if (error) *error = snd_strerror(err);
    return false;
  }
  return true;
}

void AlsaMidiServices::disconnectSource(EndpointRef source) {
  int client, port;
  if (decodeRef(source, client, port)) snd_seq_disconnect_from(seq_, inPort_, client, port);
}

int AlsaMidiServices::output(int client, int port, const std::vector<SeqEvent>& events) {
  std::lock_guard lock(outMutex_);
  int result = 0;
  for (const auto& e : events) {
    snd_seq_event_t ev;
    fillEvent(e, ev);
    snd_seq_ev_set_source(&ev, outPort_);
    snd_seq_ev_set_dest(&ev, client, port);
    snd_seq_ev_set_direct(&ev);
    const int err = snd_seq_event_output_direct(seq_, &ev);
    if (err < 0) result = err;
  }
  return result;
}

bool AlsaMidiServices::send(EndpointRef destination, const PacketList& packets, std::string* error) {
  int client, port;
  if (!decodeRef(destination, client, port)) {
    if (error) *error = "no such destination";
    return false;
  }
  const std::uint64_t now = base::hostTimeNow();
  bool ok = true;
  for (const auto& packet : packets) {
    auto events = alsa::eventsFromBytes(packet.bytes);
    if (events.empty()) continue;
    if (packet.timeStamp <= now) {
      const int err = output(client, port, events);
      if (err < 0) {
        if (error) *error = snd_strerror(err);
        ok = false;
      }
    } else {
      sender_->at(packet.timeStamp, [this, client, port, events = std::move(events)] { output(client, port, events); });
    }
  }
  return ok;
}

EndpointRef AlsaMidiServices::createVirtualDestination(const std::string& name, VirtualHandler handler,
                                                       std::string* error) {
  const int port = snd_seq_create_simple_port(seq_, name.c_str(), SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (port < 0) {
    if (error) *error = snd_strerror(port);
    return 0;
  }
  std::lock_guard lock(mutex_);
  virtualPorts_[port] = std::make_shared<VirtualHandler>(std::move(handler));
  return refFor(client_, port);
}

void AlsaMidiServices::disposeVirtualDestination(EndpointRef destination) {
  int client, port;
  if (!decodeRef(destination, client, port) || client != client_) return;
  {
    std::lock_guard lock(mutex_);
    virtualPorts_.erase(port);
  }
  snd_seq_delete_simple_port(seq_, port);
}

}  // namespace

std::unique_ptr<MidiServices> openAlsaMidiServices(std::string* error) { return AlsaMidiServices::open(error); }

}  // namespace midi
