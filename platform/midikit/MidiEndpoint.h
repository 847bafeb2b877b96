#pragma once
// Endpoints of the MIDI toolkit: a device's sources and destinations, and the
// program's own virtual destination. An endpoint knows its entity and device
// weakly, and keeps the identity of its device (names, identity number), so its
// identity text can be made even after the device object is gone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/midi/MidiServices.h"

class MidiDevice;
class MidiEntity;

// What an endpoint remembers of its device.
struct MidiDeviceIdentity {
  std::string displayName;
  std::optional<std::string> manufacturer;
  std::optional<std::string> model;
  // The device's unique id widened with its sign and read unsigned; for a
  // device made around virtual endpoints, the count of its entities.
  std::uint64_t identityNumber = 0;
};

class MidiEndpoint {
 public:
  enum class Kind { Source, Destination, VirtualDestination };

  MidiEndpoint(Kind kind, const midi::EndpointDescription& description);
  virtual ~MidiEndpoint() = default;

  Kind kind() const { return kind_; }
  midi::EndpointRef reference() const { return ref_; }
  const std::string& displayName() const { return name_; }
  std::int32_t uniqueId() const { return uniqueId_; }
  // The unique id widened with its sign and read as an unsigned 64-bit number.
  std::uint64_t identityNumber() const { return static_cast<std::uint64_t>(static_cast<std::int64_t>(uniqueId_)); }

  std::shared_ptr<MidiEntity> entity() const { return entity_.lock(); }
  std::shared_ptr<MidiDevice> device() const { return device_.lock(); }
  const MidiDeviceIdentity& deviceIdentity() const { return identity_; }

  // Same kind of endpoint and same unique id.
  bool isEqual(const MidiEndpoint& other) const { return kind_ == other.kind_ && uniqueId_ == other.uniqueId_; }

 private:
  friend class MidiDevice;
  void attach(const std::shared_ptr<MidiEntity>& entity, const std::shared_ptr<MidiDevice>& device,
              MidiDeviceIdentity identity);

  Kind kind_;
  midi::EndpointRef ref_;
  std::string name_;
  std::int32_t uniqueId_;
  std::weak_ptr<MidiEntity> entity_;
  std::weak_ptr<MidiDevice> device_;
  MidiDeviceIdentity identity_;
};

class MidiSourceEndpoint : public MidiEndpoint {
 public:
  explicit MidiSourceEndpoint(const midi::EndpointDescription& d) : MidiEndpoint(Kind::Source, d) {}
};

class MidiDestinationEndpoint : public MidiEndpoint {
 public:
  explicit MidiDestinationEndpoint(const midi::EndpointDescription& d) : MidiDestinationEndpoint(Kind::Destination, d) {}

 protected:
  MidiDestinationEndpoint(Kind kind, const midi::EndpointDescription& d) : MidiEndpoint(kind, d) {}
};
