#pragma once
// The stored choice of a MIDI device or endpoint: the project's MIDI input, the
// MIDI output device of an instrument slot, and each entry of the clock list.
// Kind 0 none, 1 any, 2 one device or endpoint. The bound device and endpoints
// are never stored; a loaded record is bound again by its identity text.
// Threads: the one rule for records, in QMSObject.h. A record other threads
// may hold is never bound or changed again; the main thread changes a copy
// (qms_copy) and puts it in the old one's place.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/midikit/MidiDevice.h"
#include "platform/midikit/MidiEndpoint.h"
#include "engine/records/QMSObject.h"

class QMSMIDIDeviceInfo : public QMSObject {
 public:
  // Kind 1, identity text and framework identity "All".
  static std::shared_ptr<QMSMIDIDeviceInfo> QMSMIDIDeviceAny();
  // Kind 0, identity text and framework identity "None".
  static std::shared_ptr<QMSMIDIDeviceInfo> QMSMIDIDeviceNone();
  // "model-manufacturer-device name-device number-endpoint name-endpoint number";
  // absent texts print as "(null)". Documents store these texts: the layout is fixed.
  static std::string QMS_MIDI_DEVICE_ENDPOINT_GUID(const MidiEndpoint& endpoint);

  const WRLSchema& wl_schema() const override;
  // A new record with the same fields and bindings.
  std::shared_ptr<QMSMIDIDeviceInfo> qms_copy() const { return std::make_shared<QMSMIDIDeviceInfo>(*this); }

  // Binds the device: name and manufacturer from it, kind 2.
  void qms_set_midi_device(const std::shared_ptr<MidiDevice>& device);
  // Binds the destination and its device; name and identity from the endpoint.
  // None clears the bound device and destination only, so a record saved while
  // its device is absent keeps the device's name and identity.
  void qms_set_midi_destination(const std::shared_ptr<MidiDestinationEndpoint>& destination);
  void qms_set_midi_source(const std::shared_ptr<MidiSourceEndpoint>& source);

  const std::shared_ptr<MidiDevice>& qms_midi_device() const { return my_device; }
  const std::shared_ptr<MidiDestinationEndpoint>& qms_midi_destination() const { return my_destination; }
  const std::shared_ptr<MidiSourceEndpoint>& qms_midi_source() const { return my_source; }

  std::int64_t qms_midi_device_type() const { return my_midi_device_type; }
  void setQms_midi_device_type(std::int64_t type) { my_midi_device_type = type; }
  const std::string& qms_guid_midi_device() const { return my_guid_midi_device; }
  void setQms_guid_midi_device(const std::string& guid) { my_guid_midi_device = guid; }
  const std::string& qms_midi_device_name() const { return my_midi_device_name; }
  void setQms_midi_device_name(const std::string& name) { my_midi_device_name = name; }
  const std::string& qms_midi_device_manufacturer() const { return my_midi_device_manufacturer; }
  void setQms_midi_device_manufacturer(const std::string& m) { my_midi_device_manufacturer = m; }
  // 0 all channels, 1 to 16 one channel.
  std::int64_t qms_midi_channel() const { return my_midi_channel; }
  void setQms_midi_channel(std::int64_t channel) { my_midi_channel = channel; }
  double qms_send_clock_offset() const { return my_send_clock_offset; }
  void setQms_send_clock_offset(double offset) { my_send_clock_offset = offset; }
  bool qms_send_clock() const { return my_send_clock; }
  void setQms_send_clock(bool send) { my_send_clock = send; }

 private:
  void bindEndpoint(const MidiEndpoint& endpoint);

  std::int64_t my_midi_device_type = 0;
  std::string my_guid_midi_device;
  std::string my_midi_device_name;
  std::int64_t my_midi_channel = 0;
  std::string my_midi_device_manufacturer;
  double my_send_clock_offset = 0;
  bool my_send_clock = false;

  std::shared_ptr<MidiDevice> my_device;
  std::shared_ptr<MidiDestinationEndpoint> my_destination;
  std::shared_ptr<MidiSourceEndpoint> my_source;
};
