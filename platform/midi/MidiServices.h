#pragma once
// The MIDI layer: devices with their entities and endpoints, input from device
// sources, time-stamped output to destinations, and virtual destinations that
// other programs can play. One interface, two back ends: the ALSA sequencer
// (AlsaMidiServices) and an in-process one for tests and for machines without
// /dev/snd/seq (InProcessMidiServices).
//
// Unique ids of devices and endpoints are derived from names (client and port
// names, with an index for identical twins), never from the numbers the system
// hands out, so that a stored choice finds the same device after a re-plug.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace midi {

// Handles the back end gives out; 0 is none. A handle is valid while its object exists.
using EndpointRef = std::uint64_t;
using DeviceRef = std::uint64_t;

struct EndpointDescription {
  EndpointRef ref = 0;
  std::string name;
  std::int32_t uniqueId = 0;
};

struct EntityDescription {
  std::string name;
  std::vector<EndpointDescription> sources;
  std::vector<EndpointDescription> destinations;
};

struct DeviceDescription {
  DeviceRef ref = 0;
  std::string name;
  std::optional<std::string> manufacturer;
  std::optional<std::string> model;
  std::int32_t uniqueId = 0;
  std::vector<EntityDescription> entities;
};

// One or more complete MIDI messages (or a piece of a system-exclusive message)
// and the host time at which they were received or are to be delivered (0 = now).
struct Packet {
  std::uint64_t timeStamp = 0;
  std::vector<std::uint8_t> bytes;
};
using PacketList = std::vector<Packet>;

enum class ChangeKind { DeviceAdded, DeviceRemoved, VirtualEndpointAdded, VirtualEndpointRemoved };

struct Change {
  ChangeKind kind = ChangeKind::DeviceAdded;
  DeviceDescription device;      // device changes
  EndpointDescription endpoint;  // virtual endpoint changes
};

class MidiServices {
 public:
  // Called on a thread of the back end (or, in process, on the thread that made the change).
  using ChangeHandler = std::function<void(const Change&)>;
  // Called on the back end's receive thread for every packet list from a
  // connected source; the list is valid only during the call.
  using InputHandler = std::function<void(EndpointRef source, const PacketList&)>;
  // Called on the back end's receive thread with what other programs sent to a virtual destination.
  using VirtualHandler = std::function<void(const PacketList&)>;

  virtual ~MidiServices() = default;

  virtual std::string backEndName() const = 0;
  // The devices now online, in a stable order. Any thread.
  virtual std::vector<DeviceDescription> devices() = 0;
  // Other programs' own endpoints (not part of any device). Any thread.
  virtual std::vector<EndpointDescription> virtualEndpoints() = 0;

  // Set before the back end is used from other threads. The input handler may
  // be replaced (by an empty one) later: that returns once a delivery to the
  // previous handler has ended.
  virtual void setChangeHandler(ChangeHandler handler) = 0;
  virtual void setInputHandler(InputHandler handler) = 0;

  // Starts or stops delivering a source's input to the input handler. Any thread.
  virtual bool connectSource(EndpointRef source, std::string* error) = 0;
  virtual void disconnectSource(EndpointRef source) = 0;

  // Sends each packet at its time stamp (at once when it is 0 or already past).
  // Returns at once. Any thread.
  virtual bool send(EndpointRef destination, const PacketList& packets, std::string* error) = 0;

  // A destination other programs can send to; it goes away with dispose. Any thread.
  virtual EndpointRef createVirtualDestination(const std::string& name, VirtualHandler handler,
                                               std::string* error) = 0;
  virtual void disposeVirtualDestination(EndpointRef destination) = 0;

  // The reference of the output port time-stamped sends go through (0 when there is none).
  virtual std::uint32_t outputPort() const = 0;

  // The run ends: the back end's own threads (input, device changes) stop and
  // are joined, so no handler runs once this returns (one running finishes
  // first) and no input arrives afterwards. Later calls do nothing. Any thread
  // but the back end's own.
  virtual void shutdown() {}
};

// The services of this run: the ALSA sequencer, or, when it cannot be opened,
// an in-process back end without devices (see openFailure). Made on first use.
std::shared_ptr<MidiServices> sharedServices();
// Installs the services sharedServices answers (tests); call before first use.
void installServices(std::shared_ptr<MidiServices> services);
// Shuts the services of this run down when they were made (see shutdown).
void shutdownServices();
// Why the ALSA sequencer could not be opened, or empty when it was (or was not tried).
std::string openFailure();

// A unique id made from names: the same names give the same id on every machine.
std::int32_t uniqueIdFromNames(std::initializer_list<std::string_view> parts);

// For names in enumeration order, the index of each among the earlier equal names
// (0 for the first "Keystation", 1 for its identical twin).
std::vector<int> twinIndexes(const std::vector<std::string>& names);

}  // namespace midi
