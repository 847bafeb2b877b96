/*
 * In-memory AlsaSequencer for tests, in which the test side and the code under test meet in state
 * guarded by one mutex. plug, unplug, play and writeTo queue an InputEvent; wait reports that
 * something is there and read takes it out. The subscriptions made through connectFrom decide
 * which ports a played event reaches, while output only records what it was given. Once stop is
 * called, wait returns Stop for good, because nothing clears the flag.
 */
#pragma once
// A scripted ALSA sequencer: clients and ports that a test plugs in and out
// (with the announce events the kernel would send), subscriptions, what was
// output where, input from subscribed sources stamped on a queue clock, and
// errors a test asks for. Safe from any thread, like the real one.

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "platform/base/HostClock.h"
#include "platform/midi/AlsaSequencer.h"

namespace midi::alsa {

class FakeAlsaSequencer final : public AlsaSequencer {
 public:
  struct OwnPort {
    std::string name;
    unsigned capability = 0;
    unsigned type = 0;
    bool stamped = false;
  };
  struct Output {
    int port;
    Address destination;
    SeqEvent event;
  };
  // clients() adds this client to the list itself, so a plugged client needs another number or the
  // list holds two entries with the same one.
  static constexpr int kOwnClient = 128;
  static constexpr unsigned kDevicePort = CapRead | CapSubsRead | CapWrite | CapSubsWrite;

  // A hardware client (card >= 0), a program (user) or a kernel client; with
  // `announce`, the kernel's announce events for it and its ports follow.
  void plug(ClientInfo client, bool announce = true) {
    std::lock_guard lock(mutex_);
    if (announce) {
      // Queued before the client is stored, but under the same lock, so a reader woken by the
      // event already finds the client in the list.
      pushLocked(announcement(AnnounceType::ClientStart, {client.client, 0}));
      for (const auto& p : client.ports) pushLocked(announcement(AnnounceType::PortStart, {client.client, p.port}));
    }
    // Stored last, since moving the client empties the port list the loop above reads. A client
    // with the same number is replaced.
    clients_[client.client] = std::move(client);
  }
  void unplug(int client) {
    std::lock_guard lock(mutex_);
    auto it = clients_.find(client);
    if (it == clients_.end()) return;
    // Ports leave before their client, the reverse of plug.
    for (const auto& p : it->second.ports) pushLocked(announcement(AnnounceType::PortExit, {client, p.port}));
    pushLocked(announcement(AnnounceType::ClientExit, {client, 0}));
    // Subscriptions go with their source, so after a replug connectFrom for the same pair gives 0
    // again instead of -EBUSY.
    std::erase_if(subscriptions_, [&](const auto& s) { return s.second.client == client; });
    clients_.erase(it);
  }
  // The source plays: delivered to each of our ports subscribed to it, stamped
  // as having reached them `ago` nanoseconds before now. False when none is.
  bool play(Address source, const SeqEvent& event, std::uint64_t ago = 0) {
    std::lock_guard lock(mutex_);
    bool any = false;
    // Each subscribed port gets its own event: two ports connected to one source receive two.
    for (const auto& [port, from] : subscriptions_)
      if (from == source) {
        pushLocked(midiEvent(source, port, event, ago));
        any = true;
      }
    return any;
  }
  // Another program writes straight to one of our ports.
  void writeTo(int port, Address from, const SeqEvent& event) {
    std::lock_guard lock(mutex_);
    // Needs no subscription, unlike play, and arrives with no delay on the queue clock.
    pushLocked(midiEvent(from, port, event, 0));
  }
  void failConnect(Address source, int error) {
    std::lock_guard lock(mutex_);
    // connectFrom returns the value as it stands, so it should be a negative errno. It holds for
    // later tries too, and 0 would report success without a subscription being recorded.
    connectErrors_[source] = error;
  }
  void failOutput(Address destination, int error) {
    std::lock_guard lock(mutex_);
    outputErrors_[destination] = error;
  }
  std::vector<Output> outputs() const {
    std::lock_guard lock(mutex_);
    return outputs_;
  }
  std::set<std::pair<int, Address>> subscriptions() const {
    std::lock_guard lock(mutex_);
    return subscriptions_;
  }
  std::map<int, OwnPort> ownPorts() const {
    std::lock_guard lock(mutex_);
    return ownPorts_;
  }
  int portNamed(const std::string& name) const {
    std::lock_guard lock(mutex_);
    for (const auto& [number, p] : ownPorts_)
      if (p.name == name) return number;
    // Port numbers start at 0, so -1 cannot be one of them.
    return -1;
  }

  // While held, listing the clients waits (a slow system call).
  void holdListing(bool hold) {
    std::lock_guard lock(mutex_);
    holdListing_ = hold;
    wake_.notify_all();
  }
  int listings() const {
    std::lock_guard lock(mutex_);
    return listings_;
  }

  int clientId() const override { return kOwnClient; }
  std::vector<ClientInfo> clients() override {
    std::unique_lock lock(mutex_);
    // Counted before the hold below, so a test can see that a listing has begun while it is still
    // waiting.
    ++listings_;
    // The wait gives up the mutex, so other calls go on meanwhile. stop also ends it, or a held
    // listing could block a shutdown.
    wake_.wait(lock, [&] { return !holdListing_ || stopped_; });
    // The system client is made up here and is not in clients_, which is why connectFrom treats
    // its announce port apart.
    std::vector<ClientInfo> out{{kSystemClient, "System", -1, false, {{0, "Timer", 0}, {kAnnouncePort, "Announce", 0}}}};
    for (const auto& [number, c] : clients_) out.push_back(c);
    ClientInfo own{kOwnClient, "Tolvane", -1, true, {}};
    for (const auto& [number, p] : ownPorts_) own.ports.push_back({number, p.name, p.capability});
    out.push_back(own);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.client < b.client; });
    return out;
  }
  std::optional<std::string> cardName(int card) override { return "Card " + std::to_string(card); }
  int createPort(const std::string& name, unsigned capability, unsigned type, bool stamped) override {
    std::lock_guard lock(mutex_);
    // Numbers are not reused after deletePort, so a late event for a deleted port cannot be taken
    // for a newer one.
    const int port = nextPort_++;
    ownPorts_[port] = {name, capability, type, stamped};
    return port;
  }
  int deletePort(int port) override {
    std::lock_guard lock(mutex_);
    return ownPorts_.erase(port) ? 0 : -ENOENT;
  }
  int connectFrom(int port, Address source) override {
    std::lock_guard lock(mutex_);
    // The scripted error comes first, so it applies even to a source that is not plugged in.
    if (auto it = connectErrors_.find(source); it != connectErrors_.end()) return it->second;
    if (source != Address{kSystemClient, kAnnouncePort} && !hasPort(source)) return -ENOENT;
    // The set refuses a pair it already holds, and that becomes -EBUSY.
    return subscriptions_.insert({port, source}).second ? 0 : -EBUSY;
  }
  int disconnectFrom(int port, Address source) override {
    std::lock_guard lock(mutex_);
    return subscriptions_.erase({port, source}) ? 0 : -ENOENT;
  }
  int output(int port, Address destination, const SeqEvent& event) override {
    std::lock_guard lock(mutex_);
    // A refused output returns before the push, so outputs() lists only what was accepted.
    if (auto it = outputErrors_.find(destination); it != outputErrors_.end()) return it->second;
    if (!hasPort(destination)) return -ENOENT;
    outputs_.push_back({port, destination, event});
    return 0;
  }
  // Without a stamping queue, as when the sequencer refuses one.
  void withoutQueue() {
    std::lock_guard lock(mutex_);
    // From now on queueTime gives nothing and new events carry no stamp; those already queued keep
    // theirs.
    queue_ = false;
  }
  int waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

  Wake wait(int timeoutMs) override {
    std::unique_lock lock(mutex_);
    // Counted on entry, so a growing number shows a receive loop has come back for more.
    ++waits_;
    auto ready = [&] { return stopped_ || !input_.empty(); };
    // A negative timeout waits without limit, and 0 only looks.
    if (timeoutMs < 0) wake_.wait(lock, ready);
    else wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    // Stop wins over queued input, which read would still hand out.
    if (stopped_) return Wake::Stop;
    return input_.empty() ? Wake::Timeout : Wake::Input;
  }
  bool read(InputEvent& event) override {
    std::lock_guard lock(mutex_);
    if (input_.empty()) return false;
    event = std::move(input_.front());
    input_.pop_front();
    return true;
  }
  void stop() override {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    wake_.notify_all();
  }
  std::optional<std::uint64_t> queueTime() override {
    std::lock_guard lock(mutex_);
    if (!queue_) return std::nullopt;
    // Counts from the same start as the stamps in midiEvent, so the two can be subtracted: an
    // event played with `ago` 5'000'000 lies at least that far behind the time read here
    // afterwards.
    return base::hostTimeNow() - queueStart_;
  }
  // Errors here are negative errno values, while strerror wants the positive number.
  std::string errorText(int error) override { return std::strerror(-error); }

 private:
  // Call with mutex_ held; like the other private helpers it does not lock, and the mutex is not
  // recursive.
  bool hasPort(Address a) const {
    auto it = clients_.find(a.client);
    return it != clients_.end() &&
           std::any_of(it->second.ports.begin(), it->second.ports.end(), [&](const auto& p) { return p.port == a.port; });
  }
  InputEvent announcement(AnnounceType type, Address about) const {
    InputEvent e;
    e.kind = InputEvent::Kind::Announce;
    e.source = {kSystemClient, kAnnouncePort};
    e.announce = type;
    e.announced = about;
    // One event is made per announcement. If several ports listen, the highest number stays, as
    // the set is ordered by port.
    for (const auto& [port, from] : subscriptions_)
      if (from == e.source) e.destinationPort = port;
    return e;
  }
  InputEvent midiEvent(Address from, int port, const SeqEvent& event, std::uint64_t ago) const {
    InputEvent e;
    e.kind = InputEvent::Kind::Midi;
    e.source = from;
    e.destinationPort = port;
    e.midi = event;
    auto own = ownPorts_.find(port);
    // Only ports created as stamped get a time, and only while the queue exists; otherwise
    // queueTime keeps its default.
    if (queue_ && own != ownPorts_.end() && own->second.stamped) e.queueTime = base::hostTimeNow() - ago - queueStart_;
    return e;
  }
  void pushLocked(InputEvent e) {
    input_.push_back(std::move(e));
    // Wakes all, because wait and clients() sleep on the same condition with different tests.
    wake_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<int, ClientInfo> clients_;
  std::map<int, OwnPort> ownPorts_;
  int nextPort_ = 0;
  std::set<std::pair<int, Address>> subscriptions_;  // (our port, source)
  std::map<Address, int> connectErrors_, outputErrors_;
  std::vector<Output> outputs_;
  std::deque<InputEvent> input_;
  bool stopped_ = false;
  bool queue_ = true;
  int waits_ = 0;
  bool holdListing_ = false;
  int listings_ = 0;
  // Starts a second in the past so that `ago` can be subtracted at once: 5'000'000 right after
  // construction gives about 995'000'000. An `ago` greater than the queue's age would wrap the
  // unsigned value.
  const std::uint64_t queueStart_ = base::hostTimeNow() - 1'000'000'000;
};

}  // namespace midi::alsa
