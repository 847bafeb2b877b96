#pragma once
// The toolkit's device manager: the online devices, connection of a device's
// sources with handlers called on the MIDI receive thread, sends to
// destinations, and the device notifications, posted on the system
// notification center on the main thread:
//   MidiDeviceAdded, MidiDeviceRemoved      user info MidiDeviceKey: std::shared_ptr<MidiDevice>
//   MidiVirtualEndpointAdded, MidiVirtualEndpointRemoved   (another program's endpoint)

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Published.h"
#include "platform/midi/MidiServices.h"
#include "platform/midikit/MidiCommand.h"
#include "platform/midikit/MidiCommandParser.h"
#include "platform/midikit/MidiDevice.h"

inline constexpr char MidiDeviceAdded[] = "MidiDeviceAdded";
inline constexpr char MidiDeviceRemoved[] = "MidiDeviceRemoved";
inline constexpr char MidiVirtualEndpointAdded[] = "MidiVirtualEndpointAdded";
inline constexpr char MidiVirtualEndpointRemoved[] = "MidiVirtualEndpointRemoved";
inline constexpr char MidiDeviceKey[] = "MidiDeviceKey";

class MidiDeviceManager {
 public:
  using Token = std::uint64_t;
  using TokenGroup = std::vector<Token>;
  // Called on the MIDI receive thread (for the in-process back end, on the
  // thread that pushed the input) with the source and the commands of one
  // received packet list, so that played notes never wait for the main
  // thread. It must not block; it may connect and disconnect.
  using InputHandler = std::function<void(const std::shared_ptr<MidiSourceEndpoint>&, const MidiCommandList&)>;

  // The one manager, over midi::sharedServices() (a new one once other services
  // are installed). When the ALSA sequencer could not be opened, it logs why
  // once and runs without devices.
  static MidiDeviceManager& shared();

  explicit MidiDeviceManager(std::shared_ptr<midi::MidiServices> services);
  ~MidiDeviceManager();
  MidiDeviceManager(const MidiDeviceManager&) = delete;
  MidiDeviceManager& operator=(const MidiDeviceManager&) = delete;

  const std::shared_ptr<midi::MidiServices>& services() const { return services_; }

  // The online devices, in the back end's stable order. Any thread. A device
  // stays the same object while it is online, so its endpoints keep reaching it.
  std::vector<std::shared_ptr<MidiDevice>> availableDevices() const;

  // Connects every source of the device: one token per source. None (with the
  // reason) when the device has no source or one source cannot be connected;
  // the tokens made so far are then disconnected. A source already connected
  // gets a further handler. Any thread.
  std::optional<TokenGroup> connectDevice(const std::shared_ptr<MidiDevice>& device, std::string* error,
                                          InputHandler handler);
  // Removes those handlers; a source left without one is disconnected. Once
  // it returns a removed handler is not called again: it waits for a delivery
  // in flight (unless called from inside one). Any thread.
  void disconnect(const TokenGroup& tokens);
  // Handlers now connected to a source (diagnostics and tests).
  std::size_t handlerCount(midi::EndpointRef source) const;

  // Sends the commands, each at its time stamp (0 = now). Any thread.
  bool sendCommands(const MidiCommandList& commands, const std::shared_ptr<MidiDestinationEndpoint>& destination,
                    std::string* error);
  // The output port reference time-stamped sends go through (0 when none).
  std::uint32_t outputPort() const { return services_->outputPort(); }

 private:
  struct Connection {
    Token token;
    std::shared_ptr<InputHandler> handler;
  };
  // A source's running status and system-exclusive state; only the threads
  // delivering its input take the lock.
  struct Parser {
    std::mutex mutex;
    MidiCommandParser parser;
  };
  struct Source {
    std::shared_ptr<MidiSourceEndpoint> endpoint;
    std::vector<Connection> connections;
    std::shared_ptr<Parser> parser = std::make_shared<Parser>();
  };
  using Sources = std::map<midi::EndpointRef, Source>;
  // Receive thread.
  void received(midi::EndpointRef source, const midi::PacketList& packets);
  // Under mutex_: what the receive thread reads from now on. The caller
  // retires the previous copy once it has let go of mutex_.
  base::Published<Sources>::Replaced publishSources();
  void changed(const midi::Change& change);
  // The online device object made from the description, or a new one. Under mutex_.
  std::shared_ptr<MidiDevice> deviceFor(const midi::DeviceDescription& description) const;
  void detach();

  std::shared_ptr<midi::MidiServices> services_;
  mutable std::mutex mutex_;
  Token nextToken_ = 1;
  Sources sources_;
  // A copy of sources_ the receive thread reads without a lock.
  base::Published<Sources> published_;
  mutable std::vector<std::shared_ptr<MidiDevice>> online_;
  // Handlers run on the main queue after the manager may be detached or gone;
  // they check this, which outlives the manager.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};
