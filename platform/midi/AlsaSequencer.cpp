/*
 * Opens a client on the ALSA sequencer and turns the kernel's events into InputEvent values and
 * SeqEvent values back into ALSA events. A receiving thread alternates between wait, which polls
 * the sequencer and a wake descriptor together, and read, which takes events until it returns
 * false. The two share mayFetch_, so a read that could block happens only after a poll found
 * input. An optional queue stamps arriving events, and queueTime reads the same clock so that
 * stamps can be compared with the present. Output bypasses that queue and goes straight to its
 * destination under a lock.
 */
#include "platform/midi/AlsaSequencer.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace midi::alsa {

// The capability bits go to ALSA as they are in createPort and come back as they are in clients,
// so a differing value has to stop the build.
static_assert(CapRead == SND_SEQ_PORT_CAP_READ && CapWrite == SND_SEQ_PORT_CAP_WRITE &&
              CapSubsRead == SND_SEQ_PORT_CAP_SUBS_READ && CapSubsWrite == SND_SEQ_PORT_CAP_SUBS_WRITE &&
              CapNoExport == SND_SEQ_PORT_CAP_NO_EXPORT);
static_assert(TypeMidiGeneric == SND_SEQ_PORT_TYPE_MIDI_GENERIC && TypeApplication == SND_SEQ_PORT_TYPE_APPLICATION);
static_assert(kSystemClient == SND_SEQ_CLIENT_SYSTEM && kAnnouncePort == SND_SEQ_PORT_SYSTEM_ANNOUNCE);
// read casts ALSA's event number straight to AnnounceType, which holds only while these numbers
// agree.
static_assert(static_cast<int>(AnnounceType::ClientStart) == SND_SEQ_EVENT_CLIENT_START &&
              static_cast<int>(AnnounceType::ClientExit) == SND_SEQ_EVENT_CLIENT_EXIT &&
              static_cast<int>(AnnounceType::ClientChange) == SND_SEQ_EVENT_CLIENT_CHANGE &&
              static_cast<int>(AnnounceType::PortStart) == SND_SEQ_EVENT_PORT_START &&
              static_cast<int>(AnnounceType::PortExit) == SND_SEQ_EVENT_PORT_EXIT &&
              static_cast<int>(AnnounceType::PortChange) == SND_SEQ_EVENT_PORT_CHANGE);

namespace {

// Copies only the fields that belong to the event's type. For a type not listed it returns false
// with `out` reset, and read then leaves the event as Kind::Other.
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
      // The data lies in memory that alsa-lib owns and may reuse at the next input call, so the
      // bytes are copied. A null pointer leaves sysex empty.
      const auto* p = static_cast<const std::uint8_t*>(ev.data.ext.ptr);
      if (p) out.sysex.assign(p, p + ev.data.ext.len);
      break;
    }
    default:
      return false;
  }
  // The number carries over unchanged, here and in fillEvent, so SeqEventType has to use ALSA's
  // own event numbers.
  out.type = static_cast<SeqEventType>(ev.type);
  return true;
}

// The reverse of toSeqEvent. For sysex the ALSA event only points at the bytes of `e`, so `e` must
// stay alive and unchanged until the event has been sent.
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
    // Types without data, such as clock or start, also land here and simply carry the control
    // fields of `e`.
    default:
      ev.data.control.channel = e.channel;
      ev.data.control.param = e.param;
      ev.data.control.value = e.value;
      break;
  }
}

// Widens the seconds before multiplying, because 5 s is already 5,000,000,000 ns and would
// overflow 32 bits. A time of 2 s and 5 ns gives 2,000,000,005.
std::uint64_t nanos(const snd_seq_real_time_t& t) {
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + t.tv_nsec;
}

class SystemSequencer final : public AlsaSequencer {
 public:
  static std::unique_ptr<SystemSequencer> open(const std::string& clientName, std::string* error) {
    std::unique_ptr<SystemSequencer> s(new SystemSequencer());
    int err = snd_seq_open(&s->seq_, "default", SND_SEQ_OPEN_DUPLEX, 0);
    if (err < 0) {
      // Keeps the destructor, which runs on this return, from closing a handle that was not
      // opened.
      s->seq_ = nullptr;
      if (error) *error = std::string("cannot open the ALSA sequencer: ") + snd_strerror(err);
      return nullptr;
    }
    snd_seq_set_client_name(s->seq_, clientName.c_str());
    s->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s->wakeFd_ < 0) {
      // snd_strerror expects negative error codes, hence the minus sign.
      if (error) *error = std::string("cannot make the wake descriptor: ") + snd_strerror(-errno);
      return nullptr;
    }
    // Input is stamped on arrival with this queue's real time; without the
    // queue it is stamped when it is read.
    s->queue_ = snd_seq_alloc_named_queue(s->seq_, clientName.c_str());
    // Starting a queue only puts an event into the output buffer; the drain sends it to the
    // kernel. On failure queue_ becomes -1, the one sign the other methods test for "no stamping".
    if (s->queue_ >= 0 && snd_seq_start_queue(s->seq_, s->queue_, nullptr) >= 0) snd_seq_drain_output(s->seq_);
    else s->queue_ = -1;
    const int count = snd_seq_poll_descriptors_count(s->seq_, POLLIN);
    // One slot more than ALSA needs: with one sequencer descriptor, index 0 is ALSA's and index 1
    // is the wake descriptor. wait relies on the wake descriptor being last.
    s->fds_.resize(static_cast<std::size_t>(count) + 1);
    snd_seq_poll_descriptors(s->seq_, s->fds_.data(), static_cast<unsigned>(count), POLLIN);
    s->fds_[count] = {s->wakeFd_, POLLIN, 0};
    return s;
  }

  // Also runs for an object that open gave up halfway, so each handle is tested first.
  ~SystemSequencer() override {
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (seq_) snd_seq_close(seq_);
  }

  int clientId() const override { return snd_seq_client_id(seq_); }

  std::vector<ClientInfo> clients() override {
    std::vector<ClientInfo> out;
    snd_seq_client_info_t* cinfo;
    snd_seq_port_info_t* pinfo;
    snd_seq_client_info_alloca(&cinfo);
    snd_seq_port_info_alloca(&pinfo);
    // The query returns the next client above the given number, so starting at -1 includes client
    // 0. Ports are walked the same way, starting afresh for each client.
    snd_seq_client_info_set_client(cinfo, -1);
    while (snd_seq_query_next_client(seq_, cinfo) >= 0) {
      ClientInfo c{snd_seq_client_info_get_client(cinfo), snd_seq_client_info_get_name(cinfo),
                   snd_seq_client_info_get_card(cinfo), snd_seq_client_info_get_type(cinfo) == SND_SEQ_USER_CLIENT, {}};
      snd_seq_port_info_set_client(pinfo, c.client);
      snd_seq_port_info_set_port(pinfo, -1);
      while (snd_seq_query_next_port(seq_, pinfo) >= 0)
        c.ports.push_back({snd_seq_port_info_get_port(pinfo), snd_seq_port_info_get_name(pinfo),
                           snd_seq_port_info_get_capability(pinfo)});
      out.push_back(std::move(c));
    }
    return out;
  }

  std::optional<std::string> cardName(int card) override {
    char* name = nullptr;
    if (snd_card_get_name(card, &name) < 0 || !name) return std::nullopt;
    std::string out(name);
    // alsa-lib allocates the name with malloc and leaves it to the caller to free.
    free(name);
    return out;
  }

  int createPort(const std::string& name, unsigned capability, unsigned type, bool stamped) override {
    snd_seq_port_info_t* info;
    snd_seq_port_info_alloca(&info);
    snd_seq_port_info_set_name(info, name.c_str());
    snd_seq_port_info_set_capability(info, capability);
    snd_seq_port_info_set_type(info, type);
    // Without a queue a stamped port is still made, but its events arrive without a queueTime.
    if (stamped && queue_ >= 0) {
      snd_seq_port_info_set_timestamping(info, 1);
      snd_seq_port_info_set_timestamp_real(info, 1);
      snd_seq_port_info_set_timestamp_queue(info, queue_);
    }
    const int err = snd_seq_create_port(seq_, info);
    // ALSA writes the number it assigned back into `info`.
    return err < 0 ? err : snd_seq_port_info_get_port(info);
  }

  int deletePort(int port) override { return snd_seq_delete_simple_port(seq_, port); }
  int connectFrom(int port, Address source) override { return snd_seq_connect_from(seq_, port, source.client, source.port); }
  int disconnectFrom(int port, Address source) override {
    return snd_seq_disconnect_from(seq_, port, source.client, source.port);
  }

  int output(int port, Address destination, const SeqEvent& event) override {
    snd_seq_event_t ev;
    fillEvent(event, ev);
    snd_seq_ev_set_source(&ev, port);
    snd_seq_ev_set_dest(&ev, destination.client, destination.port);
    // Marks the event for immediate delivery, outside any queue. The direct output below sends it
    // before returning, so the borrowed sysex bytes need to last no longer than this call.
    snd_seq_ev_set_direct(&ev);
    std::lock_guard lock(outMutex_);
    const int err = snd_seq_event_output_direct(seq_, &ev);
    return err < 0 ? err : 0;
  }

  Wake wait(int timeoutMs) override {
    // Events already in alsa-lib's buffer no longer make the descriptor readable, so polling first
    // could sleep while input is waiting.
    if (snd_seq_event_input_pending(seq_, 0) > 0) return Wake::Input;
    for (auto& fd : fds_) fd.revents = 0;
    const int ready = ::poll(fds_.data(), fds_.size(), timeoutMs);
    // A signal that interrupts the poll counts as a timeout, so the caller can just wait again.
    if (ready < 0) return errno == EINTR ? Wake::Timeout : Wake::Error;
    // Stop is tested before input, so a steady stream of new events cannot hide it once the buffer
    // is drained.
    if (fds_.back().revents & POLLIN) return Wake::Stop;
    if (ready <= 0) return Wake::Timeout;
    mayFetch_ = true;
    return Wake::Input;
  }

  bool read(InputEvent& out) override {
    // The handle blocks: the descriptor is read only once per wake that found
    // it ready; otherwise only what alsa-lib already buffered is taken.
    if (snd_seq_event_input_pending(seq_, 0) <= 0) {
      // A second fetch on the same wake could find the descriptor empty and block, where not even
      // stop would end it.
      if (!mayFetch_) return false;
      mayFetch_ = false;
    }
    snd_seq_event_t* ev = nullptr;
    // -ENOSPC: the kernel dropped events; the next wake goes on with the rest.
    if (snd_seq_event_input(seq_, &ev) < 0 || !ev) return false;
    out = {};
    out.source = {ev->source.client, ev->source.port};
    out.destinationPort = ev->dest.port;
    // A stamp counts only if it is real time and from our own queue; a tick stamp or another
    // queue's time could not be compared with queueTime.
    if ((ev->flags & SND_SEQ_TIME_STAMP_MASK) == SND_SEQ_TIME_STAMP_REAL && queue_ >= 0 && ev->queue == queue_)
      out.queueTime = nanos(ev->time.time);
    // The announce types are consecutive, 60 to 65, so a range test is enough; 63, for example,
    // becomes PortStart.
    if (ev->type >= SND_SEQ_EVENT_CLIENT_START && ev->type <= SND_SEQ_EVENT_PORT_CHANGE) {
      out.kind = InputEvent::Kind::Announce;
      out.announce = static_cast<AnnounceType>(ev->type);
      out.announced = {ev->data.addr.client, ev->data.addr.port};
    } else if (toSeqEvent(*ev, out.midi)) {
      out.kind = InputEvent::Kind::Midi;
    }
    return true;
  }

  // Adds one to the eventfd counter. Nothing here reads the counter back, so the descriptor stays
  // readable and later polls see the stop too.
  void stop() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
  }

  // Reads the clock that also stamps InputEvent::queueTime, so the difference between the two is
  // an event's age.
  std::optional<std::uint64_t> queueTime() override {
    if (queue_ < 0) return std::nullopt;
    snd_seq_queue_status_t* status;
    snd_seq_queue_status_alloca(&status);
    if (snd_seq_get_queue_status(seq_, queue_, status) < 0) return std::nullopt;
    return nanos(*snd_seq_queue_status_get_real_time(status));
  }

  std::string errorText(int error) override { return snd_strerror(error); }

 private:
  SystemSequencer() = default;

  snd_seq_t* seq_ = nullptr;
  int wakeFd_ = -1;
  int queue_ = -1;
  std::vector<pollfd> fds_;
  bool mayFetch_ = false;  // receive thread only
  std::mutex outMutex_;  // output on the handle from several sender threads
};

}  // namespace

std::unique_ptr<AlsaSequencer> openAlsaSequencer(const std::string& clientName, std::string* error) {
  return SystemSequencer::open(clientName, error);
}

}  // namespace midi::alsa
