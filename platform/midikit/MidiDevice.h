#pragma once
// A MIDI device of the toolkit with its entities, each holding source and
// destination endpoints. Devices are snapshots: a re-plugged device is a new
// object that compares equal to the old one.

#include <memory>
#include <vector>

#include "platform/midi/MidiServices.h"
#include "platform/midikit/MidiEndpoint.h"

class MidiEntity {
 public:
  const std::string& name() const { return name_; }
  const std::vector<std::shared_ptr<MidiSourceEndpoint>>& sources() const { return sources_; }
  const std::vector<std::shared_ptr<MidiDestinationEndpoint>>& destinations() const { return destinations_; }
  std::shared_ptr<MidiDevice> device() const { return device_.lock(); }
  // Equal endpoint lists, in order.
  bool isEqual(const MidiEntity& other) const;

 private:
  friend class MidiDevice;
  std::string name_;
  std::vector<std::shared_ptr<MidiSourceEndpoint>> sources_;
  std::vector<std::shared_ptr<MidiDestinationEndpoint>> destinations_;
  std::weak_ptr<MidiDevice> device_;
};

class MidiDevice {
 public:
  static std::shared_ptr<MidiDevice> deviceWithDescription(const midi::DeviceDescription& description);
  // A device around endpoints that belong to no device (the program's virtual
  // destination): one entity per endpoint, named after the first endpoint.
  static std::shared_ptr<MidiDevice> deviceWithVirtualEndpoints(
      const std::vector<std::shared_ptr<MidiEndpoint>>& endpoints);

  midi::DeviceRef reference() const { return ref_; }
  const std::string& displayName() const { return name_; }
  const std::optional<std::string>& manufacturer() const { return manufacturer_; }
  const std::optional<std::string>& model() const { return model_; }
  std::int32_t uniqueId() const { return uniqueId_; }
  bool isVirtual() const { return virtual_; }
  // See MidiDeviceIdentity::identityNumber.
  std::uint64_t identityNumber() const;
  const std::vector<std::shared_ptr<MidiEntity>>& entities() const { return entities_; }
  std::vector<std::shared_ptr<MidiSourceEndpoint>> sources() const;
  std::vector<std::shared_ptr<MidiDestinationEndpoint>> destinations() const;

  // Same kind of device, same unique id and equal entity lists.
  bool isEqual(const MidiDevice& other) const;

 private:
  MidiDeviceIdentity identity() const;
  void attachEndpoints(const std::shared_ptr<MidiDevice>& self);

  midi::DeviceRef ref_ = 0;
  std::string name_;
  std::optional<std::string> manufacturer_;
  std::optional<std::string> model_;
  std::int32_t uniqueId_ = 0;
  bool virtual_ = false;
  std::vector<std::shared_ptr<MidiEntity>> entities_;
  // A virtual device keeps its endpoints alive (the virtual destination goes with it).
  std::vector<std::shared_ptr<MidiEndpoint>> virtualEndpoints_;
};
