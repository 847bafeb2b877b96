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
  using Handler = std::function<void(const std::shared_ptr<MidiVirtualDestination>&, const MidiCommandList&)>;

  // On the shared device manager's services; null (with the reason) when the back end refuses.
  static std::shared_ptr<MidiVirtualDestination> create(const std::string& name, Handler handler,
                                                        std::string* error = nullptr);
  ~MidiVirtualDestination() override;

  // Use create.
  MidiVirtualDestination(const midi::EndpointDescription& description, std::shared_ptr<midi::MidiServices> services);

 private:
  void received(const midi::PacketList& packets);

  std::shared_ptr<midi::MidiServices> services_;
  Handler handler_;
  std::weak_ptr<MidiVirtualDestination> self_;
  std::mutex mutex_;
  MidiCommandParser parser_;
};
