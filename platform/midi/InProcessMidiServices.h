#pragma once
// The in-process MIDI back end: devices exist because a test (or nothing) added
// them. Used by the tests, and in place of the ALSA sequencer on machines that
// have none. Every operation is safe from any thread; handlers run on the thread
// that caused them (a push into a source runs the input handler on the pusher's
// thread, as a receive thread would).

#include <map>
#include <mutex>

#include "platform/base/Published.h"
#include "platform/midi/MidiServices.h"

namespace midi {

class InProcessMidiServices final : public MidiServices {
 public:
  struct EntityLayout {
    std::string name;
    std::vector<std::string> sources;
    std::vector<std::string> destinations;
  };
  struct DeviceLayout {
    std::string name;
    std::optional<std::string> manufacturer;
    std::optional<std::string> model;
    std::vector<EntityLayout> entities;
  };
  struct SentPacket {
    std::uint64_t timeStamp = 0;  // as handed to send (0 = now)
    std::vector<std::uint8_t> bytes;
  };

  // Plugs a device in; the change handler hears of it before this returns.
  DeviceDescription addDevice(const DeviceLayout& layout);
  // Unplugs it; false when there is no such device.
  bool removeDevice(DeviceRef device);
  // Another program's endpoint appears or goes away.
  EndpointDescription addVirtualEndpoint(const std::string& name);
  bool removeVirtualEndpoint(EndpointRef endpoint);

  // Input on a device source; delivered only while the source is connected.
  // Returns whether the input handler received it.
  bool pushToSource(EndpointRef source, const PacketList& packets);
  // Makes the destination as slow as a hardware port: a buffer of `bufferBytes`
  // drained at `bytesPerSecond`; each packet enters it at its time stamp (or
  // when sent, if that is later), and what does not fit is lost.
  void setDestinationPace(EndpointRef destination, std::size_t bufferBytes, double bytesPerSecond);
  // Bytes a paced destination lost so far.
  std::size_t lostBytes(EndpointRef destination) const;
  // What was sent to a destination, in order, with the time stamps given.
  std::vector<SentPacket> sentTo(EndpointRef destination) const;
  void clearSent();
  bool isConnected(EndpointRef source) const;
  // Told of every source connected (true) or disconnected, on the calling
  // thread, after the change and outside the back end's lock.
  void setSubscriptionObserver(std::function<void(EndpointRef source, bool connected)> observer);
  std::size_t connectedSourceCount() const;
  // Another program sends to our virtual destination of that name; the virtual
  // handler runs on the calling thread. Returns false when there is none.
  bool sendToVirtual(const std::string& name, const PacketList& packets);
  // How many of the program's own virtual destinations of that name exist.
  std::size_t virtualDestinationCount(const std::string& name) const;

  std::string backEndName() const override { return "in-process"; }
  std::vector<DeviceDescription> devices() override;
  std::vector<EndpointDescription> virtualEndpoints() override;
  void setChangeHandler(ChangeHandler handler) override;
  void setInputHandler(InputHandler handler) override;
  bool connectSource(EndpointRef source, std::string* error) override;
  void disconnectSource(EndpointRef source) override;
  bool send(EndpointRef destination, const PacketList& packets, std::string* error) override;
  EndpointRef createVirtualDestination(const std::string& name, VirtualHandler handler,
                                       std::string* error) override;
  void disposeVirtualDestination(EndpointRef destination) override;
  std::uint32_t outputPort() const override { return 1; }

 private:
  bool isSource(EndpointRef ref) const;
  bool isDestination(EndpointRef ref) const;
  void notify(const Change& change);

  mutable std::mutex mutex_;
  std::uint64_t nextRef_ = 1;
  std::vector<DeviceDescription> devices_;
  std::vector<EndpointDescription> virtualEndpoints_;
  std::map<EndpointRef, bool> connected_;
  std::map<EndpointRef, std::vector<SentPacket>> sent_;
  struct Pace {
    std::size_t capacity = 0;
    double rate = 0;  // bytes a second
    double level = 0;
    std::uint64_t last = 0;  // host time of `level`
    std::size_t lost = 0;
  };
  std::map<EndpointRef, Pace> paces_;
  struct Virtual {
    std::string name;
    std::shared_ptr<VirtualHandler> handler;
  };
  std::map<EndpointRef, Virtual> virtualDestinations_;
  std::shared_ptr<ChangeHandler> changeHandler_;
  // Read without the lock, as a receive thread would; a replacement waits for a delivery in flight.
  base::Published<InputHandler> inputHandler_;
  std::shared_ptr<std::function<void(EndpointRef, bool)>> subscriptionObserver_;
};

}  // namespace midi
