/*
 * Fills the stored fields of a MIDI choice, either as a fixed pseudo-device or from a live device
 * or endpoint. Both endpoint setters go through bindEndpoint, which takes over the device first
 * and then puts the endpoint's name and identity text on top. Clearing a binding leaves the stored
 * texts and kind alone.
 */
#include "engine/records/QMSMIDIDeviceInfo.h"

namespace {

std::string orNull(const std::optional<std::string>& text) { return text ? *text : "(null)"; }

}  // namespace

std::shared_ptr<QMSMIDIDeviceInfo> QMSMIDIDeviceInfo::QMSMIDIDeviceAny() {
  auto info = std::make_shared<QMSMIDIDeviceInfo>();
  info->my_midi_device_type = 1;
  info->my_guid_midi_device = "All";
  info->setGuid("All");
  return info;
}

std::shared_ptr<QMSMIDIDeviceInfo> QMSMIDIDeviceInfo::QMSMIDIDeviceNone() {
  auto info = std::make_shared<QMSMIDIDeviceInfo>();
  info->my_midi_device_type = 0;
  info->my_guid_midi_device = "None";
  info->setGuid("None");
  return info;
}

// Dashes inside names are not escaped, so compare the text whole and do not split it. Model "K1",
// no manufacturer, device "Keys" number 7 and endpoint "Port 1" number 9 give
// "K1-(null)-Keys-7-Port 1-9".
std::string QMSMIDIDeviceInfo::QMS_MIDI_DEVICE_ENDPOINT_GUID(const MidiEndpoint& endpoint) {
  const auto& device = endpoint.deviceIdentity();
  return orNull(device.model) + "-" + orNull(device.manufacturer) + "-" + device.displayName + "-" +
         std::to_string(device.identityNumber) + "-" + endpoint.displayName() + "-" +
         std::to_string(endpoint.identityNumber());
}

const WRLSchema& QMSMIDIDeviceInfo::wl_schema() const {
  static const WRLSchema schema = [] {
    // Starts from the base object's schema so that its properties stay included. Built once, on
    // the first call, and shared by all records, since it holds member pointers and not one
    // record's values.
    WRLSchema s = WRLObject().wl_schema();
    s.wl_addProperties({
        wrl::number("qms_midi_device_type", &QMSMIDIDeviceInfo::my_midi_device_type),
        wrl::text("qms_guid_midi_device", &QMSMIDIDeviceInfo::my_guid_midi_device),
        wrl::text("qms_midi_device_name", &QMSMIDIDeviceInfo::my_midi_device_name),
        wrl::number("qms_midi_channel", &QMSMIDIDeviceInfo::my_midi_channel),
        wrl::text("qms_midi_device_manufacturer", &QMSMIDIDeviceInfo::my_midi_device_manufacturer),
        wrl::number("qms_send_clock_offset", &QMSMIDIDeviceInfo::my_send_clock_offset),
        wrl::boolean("qms_send_clock", &QMSMIDIDeviceInfo::my_send_clock),
    });
    return s;
  }();
  return schema;
}

void QMSMIDIDeviceInfo::qms_set_midi_device(const std::shared_ptr<MidiDevice>& device) {
  my_device = device;
  // A null device only drops the binding; name, manufacturer and kind keep their last values.
  if (!device) return;
  my_midi_device_name = device->displayName();
  my_midi_device_manufacturer = device->manufacturer().value_or("");
  my_midi_device_type = 2;
}

void QMSMIDIDeviceInfo::bindEndpoint(const MidiEndpoint& endpoint) {
  if (auto device = endpoint.device()) {
    qms_set_midi_device(device);
  } else {
    // The device object is gone; its identity lives on in the endpoint.
    my_device.reset();
    my_midi_device_manufacturer = endpoint.deviceIdentity().manufacturer.value_or("");
    my_midi_device_type = 2;
  }
  // Has to come after the device binding, which writes the device's own name into this field.
  my_midi_device_name = endpoint.displayName();
  my_guid_midi_device = QMS_MIDI_DEVICE_ENDPOINT_GUID(endpoint);
  // The record's own identity text and the framework identity are kept equal, as in the two
  // pseudo-devices.
  setGuid(my_guid_midi_device);
}

void QMSMIDIDeviceInfo::qms_set_midi_destination(const std::shared_ptr<MidiDestinationEndpoint>& destination) {
  if (!destination) {
    my_device.reset();
    my_destination.reset();
    return;
  }
  my_destination = destination;
  bindEndpoint(*destination);
}

void QMSMIDIDeviceInfo::qms_set_midi_source(const std::shared_ptr<MidiSourceEndpoint>& source) {
  my_source = source;
  if (source) bindEndpoint(*source);
}
