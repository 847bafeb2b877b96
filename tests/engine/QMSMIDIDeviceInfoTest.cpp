/*
 * Checks the record that ties a track's MIDI settings to a device, and the note commands made from
 * keyboard events. A binding copies names and an identity text from the live device or endpoint
 * into the record; those copies survive unbinding and saving, while the live pointers do not. The
 * identity text is built from the endpoint and its device, so its exact layout matters to anything
 * that compares a saved text with a present device.
 */
#include <gtest/gtest.h>

#include "engine/records/QMSMIDIDeviceInfo.h"
#include "engine/records/QMSMIDINoteOffCommand.h"
#include "engine/records/QMSMIDINoteOnCommand.h"
#include "platform/midikit/MidiTime.h"
#include "platform/midikit/MidiVirtualDestination.h"

namespace {

// One device with one port: source number 77 and a destination whose number defaults to -2. The
// ids can be chosen because negative ones print differently from what one would expect.
std::shared_ptr<MidiDevice> keyboard(std::int32_t deviceId = 123, std::int32_t destinationId = -2) {
  midi::DeviceDescription d;
  d.ref = 1;
  d.name = "Keystation 49";
  d.manufacturer = "M-Audio";
  d.model = "KS49";
  d.uniqueId = deviceId;
  d.entities.push_back({"Port 1", {{10, "Keystation 49 MIDI 1", 77}}, {{11, "Keystation 49 MIDI 1 Out", destinationId}}});
  return MidiDevice::deviceWithDescription(d);
}

TEST(QMSMIDIDeviceInfoTest, FactoriesAndNewRecord) {
  auto any = QMSMIDIDeviceInfo::QMSMIDIDeviceAny();
  EXPECT_EQ(any->qms_midi_device_type(), 1);
  EXPECT_EQ(any->qms_guid_midi_device(), "All");
  EXPECT_EQ(any->guid(), "All");
  auto none = QMSMIDIDeviceInfo::QMSMIDIDeviceNone();
  EXPECT_EQ(none->qms_midi_device_type(), 0);
  EXPECT_EQ(none->qms_guid_midi_device(), "None");
  EXPECT_EQ(none->guid(), "None");
  // A new record has the same type, 0, as the None record but an empty identity text, so the type
  // alone does not tell them apart.
  QMSMIDIDeviceInfo fresh;
  EXPECT_EQ(fresh.qms_midi_device_type(), 0);
  EXPECT_EQ(fresh.qms_midi_channel(), 0);
  EXPECT_EQ(fresh.qms_guid_midi_device(), "");
  EXPECT_FALSE(fresh.qms_send_clock());
}

TEST(QMSMIDIDeviceInfoTest, IdentityTextLayoutAndNumberForms) {
  auto device = keyboard();
  // The parts are model, manufacturer, device name, device number, endpoint name and endpoint
  // number, joined by hyphens. A negative 32-bit number is widened with its sign and printed as
  // unsigned 64-bit, so -2 becomes 2^64 - 2. Printing it as 32-bit would no longer match texts
  // saved in this form.
  EXPECT_EQ(QMSMIDIDeviceInfo::QMS_MIDI_DEVICE_ENDPOINT_GUID(*device->destinations()[0]),
            "KS49-M-Audio-Keystation 49-123-Keystation 49 MIDI 1 Out-18446744073709551614");
  EXPECT_EQ(QMSMIDIDeviceInfo::QMS_MIDI_DEVICE_ENDPOINT_GUID(*keyboard(-1)->sources()[0]),
            "KS49-M-Audio-Keystation 49-18446744073709551615-Keystation 49 MIDI 1-77");

  // Absent texts print as (null); a virtual device's number is its entity count.
  auto endpoint = std::make_shared<MidiSourceEndpoint>(midi::EndpointDescription{5, "Tolvane", 42});
  auto virtualDevice = MidiDevice::deviceWithVirtualEndpoints({endpoint});
  EXPECT_EQ(QMSMIDIDeviceInfo::QMS_MIDI_DEVICE_ENDPOINT_GUID(*endpoint), "(null)-(null)-Tolvane-1-Tolvane-42");
}

TEST(QMSMIDIDeviceInfoTest, BindingADestinationTakesTheEndpointNameAndUnbindingKeepsIt) {
  auto device = keyboard();
  QMSMIDIDeviceInfo info;
  info.setQms_midi_channel(4);
  info.qms_set_midi_destination(device->destinations()[0]);
  EXPECT_EQ(info.qms_midi_device_type(), 2);
  EXPECT_EQ(info.qms_midi_device_name(), "Keystation 49 MIDI 1 Out");
  EXPECT_EQ(info.qms_midi_device_manufacturer(), "M-Audio");
  const std::string guid = QMSMIDIDeviceInfo::QMS_MIDI_DEVICE_ENDPOINT_GUID(*device->destinations()[0]);
  EXPECT_EQ(info.qms_guid_midi_device(), guid);
  EXPECT_EQ(info.guid(), guid);
  EXPECT_TRUE(info.qms_midi_device()->isEqual(*device));

  // Unbinding clears the pointers only. The name, identity text, type and channel stay, so the
  // record still says which device it was meant for.
  info.qms_set_midi_destination(nullptr);
  EXPECT_EQ(info.qms_midi_device(), nullptr);
  EXPECT_EQ(info.qms_midi_destination(), nullptr);
  EXPECT_EQ(info.qms_midi_device_name(), "Keystation 49 MIDI 1 Out");
  EXPECT_EQ(info.qms_guid_midi_device(), guid);
  EXPECT_EQ(info.qms_midi_device_type(), 2);
  EXPECT_EQ(info.qms_midi_channel(), 4);
}

TEST(QMSMIDIDeviceInfoTest, BindingADeviceAloneTakesTheDeviceName) {
  QMSMIDIDeviceInfo info;
  info.qms_set_midi_device(keyboard());
  EXPECT_EQ(info.qms_midi_device_type(), 2);
  EXPECT_EQ(info.qms_midi_device_name(), "Keystation 49");
  EXPECT_EQ(info.qms_guid_midi_device(), "");  // only endpoints give identity texts
}

TEST(QMSMIDIDeviceInfoTest, PersistsTheSevenPropertiesAndNoBinding) {
  auto device = keyboard();
  QMSMIDIDeviceInfo info;
  info.qms_set_midi_source(device->sources()[0]);
  info.setQms_midi_channel(16);
  info.setQms_send_clock(true);
  info.setQms_send_clock_offset(2.5);

  const base::Value plist = info.wl_toPlist();
  ASSERT_TRUE(plist.isDict());
  std::vector<std::string> keys;
  for (const auto& [k, v] : *plist.dict()) keys.push_back(k);
  // An exact, ordered comparison: a property added to the record's saved form fails here until it
  // is listed, and so does a binding that slips into the file.
  EXPECT_EQ(keys, (std::vector<std::string>{"qms_guid_midi_device", "qms_midi_channel", "qms_midi_device_manufacturer",
                                            "qms_midi_device_name", "qms_midi_device_type", "qms_send_clock",
                                            "qms_send_clock_offset"}));

  QMSMIDIDeviceInfo loaded;
  ASSERT_TRUE(loaded.wl_fromPlist(plist));
  EXPECT_EQ(loaded.qms_midi_device_type(), 2);
  EXPECT_EQ(loaded.qms_guid_midi_device(), info.qms_guid_midi_device());
  // The name is the source endpoint's, not the device's, because the binding was made through a
  // source.
  EXPECT_EQ(loaded.qms_midi_device_name(), "Keystation 49 MIDI 1");
  EXPECT_EQ(loaded.qms_midi_device_manufacturer(), "M-Audio");
  EXPECT_EQ(loaded.qms_midi_channel(), 16);
  EXPECT_TRUE(loaded.qms_send_clock());
  EXPECT_DOUBLE_EQ(loaded.qms_send_clock_offset(), 2.5);
  EXPECT_EQ(loaded.qms_midi_device(), nullptr);
  EXPECT_EQ(loaded.qms_midi_source(), nullptr);
  EXPECT_EQ(loaded.qms_midi_destination(), nullptr);
}

TEST(QMSMIDINoteCommandTest, KeyboardFactoriesStampNowAndKeepTheirKindInCopies) {
  const std::uint64_t before = MidiCurrentTimeStamp();
  auto on = QMSMIDINoteOnCommand::noteOn(60, 100, 2);
  const std::uint64_t after = MidiCurrentTimeStamp();
  // Without a time argument the factory takes the present time, so the stamp must lie between the
  // two readings around the call. The note-off below passes 1234 and keeps it.
  EXPECT_GE(on->timeStamp(), before);
  EXPECT_LE(on->timeStamp(), after);
  // 0x90 for note-on with channel 2 in the low four bits.
  EXPECT_EQ(on->statusByte(), 0x92);

  auto off = QMSMIDINoteOffCommand::noteOff(60, 0, 2, 1234);
  EXPECT_EQ(off->timeStamp(), 1234u);
  auto event = std::make_shared<QMSMIDICommandKeyEvent>();
  event->keyCode = 0;
  event->characters = "a";
  off->setQms_event(event);
  auto copy = off->copy();
  // The copy is asked for its derived type, since a copy made as a plain note-off would lose the
  // key event. Comparing the pointers shows that the event is shared and not cloned.
  ASSERT_NE(copy->as<QMSMIDINoteOffCommand>(), nullptr);
  EXPECT_EQ(copy->as<QMSMIDINoteOffCommand>()->qms_event(), event);
  EXPECT_EQ(copy->type(), MidiCommandType::NoteOff);
}

}  // namespace
