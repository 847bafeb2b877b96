#pragma once
// The program's own virtual destination: other programs see it and send to it.
// It exists while this object does.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/midikit/MidiCommand.h"
#include "platform/midikit/MidiCommandParser.h"
#include "platform/midikit/MidiEndpoint.h"

class MidiVirtualDestination : public MidiDestinationEndpoint {
 public:
  // Called on the MIDI receive thread (not the main thread) with what arrived.
  // The handler never holds the destination: the last reference to it (and to
  // what the handler captured) is dropped where its owner drops it, never on
  // the receive thread. It must not wait for the thread that releases the
  // destination, nor release it itself.
  using Handler = std::function<void(MidiVirtualDestination&, const MidiCommandList&)>;

  // On the shared device manager's services; null (with the reason) when the back end refuses.
  static std::shared_ptr<MidiVirtualDestination> create(const std::string& name, Handler handler,
                                                        std::string* error = nullptr);
  // Withdraws the destination once no delivery to it runs on another thread.
  ~MidiVirtualDestination() override;

  struct Gate;
  // Use create.
  MidiVirtualDestination(const midi::EndpointDescription& description, std::shared_ptr<midi::MidiServices> services,
                         std::shared_ptr<Gate> gate);

 private:
  void received(const midi::PacketList& packets);

  std::shared_ptr<midi::MidiServices> services_;
  std::shared_ptr<Gate> gate_;
  Handler handler_;
  std::mutex mutex_;
  MidiCommandParser parser_;
};
