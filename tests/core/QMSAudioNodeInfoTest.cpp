/*
 * Tests a slot that holds one of three kinds of thing: nothing, a MIDI output or an audio unit.
 * The kind affects the slot's name, what equality compares, whether the preset is handed out and
 * whether a stored node is restored. Most tests build slots with the two helpers, change them and
 * look at the accessors; the storage tests go through plist values or files and check what is kept
 * and what is dropped.
 */
#include <gtest/gtest.h>

#include "engine/records/QMSAudioNodeInfo.h"
#include "platform/base/Plist.h"
#include "tests/core/ProjectTestDoubles.h"
#include "tests/support/TestFolders.h"

namespace {

using projecttest::component;
using projecttest::FakeUnit;

// Builds a slot whose node has a component; without a unit argument the node's instance is null,
// which is enough for names and equality.
std::shared_ptr<QMSAudioNodeInfo> unitSlot(const std::shared_ptr<QMSAudioComponent>& c,
                                           std::shared_ptr<FakeUnit> unit = nullptr) {
  auto slot = std::make_shared<QMSAudioNodeInfo>();
  auto node = std::make_shared<QMSAudioNode>(c);
  node->setQms_unit_instance(std::move(unit));
  slot->setQms_audio_node(std::move(node));
  return slot;
}

std::shared_ptr<QMSMIDIDeviceInfo> midiRecord(const std::string& guid, const std::string& name) {
  auto record = std::make_shared<QMSMIDIDeviceInfo>();
  record->setQms_guid_midi_device(guid);
  record->setQms_midi_device_name(name);
  return record;
}

TEST(QMSAudioNodeInfoTest, KindsNameThemselves) {
  auto none = QMSAudioNodeInfo::QMSAudioNodeInfoVoid();
  EXPECT_EQ(none->qms_audio_node_info_type(), QMSAudioNodeInfo::kVoid);
  EXPECT_EQ(none->guid(), "Void");
  EXPECT_EQ(none->qms_name(), "None");
  EXPECT_TRUE(none->qms_has_no_audio_node());

  auto midi = QMSAudioNodeInfo::QMSAudioNodeInfoMidi();
  EXPECT_TRUE(midi->qms_is_midi());
  EXPECT_EQ(midi->qms_name(), "Midi Output");
  midi->setQms_audio_midi_device(midiRecord("g", ""));
  EXPECT_EQ(midi->qms_name(), "Midi Output");
  midi->setQms_audio_midi_device(midiRecord("g", "Synth Port 1"));
  EXPECT_EQ(midi->qms_name(), "Synth Port 1");

  // A slot made with the plain constructor counts as an audio unit position with nothing in it,
  // and each call must cope without a node: saving presets leaves the preset absent.
  QMSAudioNodeInfo empty;
  EXPECT_EQ(empty.qms_audio_node_info_type(), QMSAudioNodeInfo::kAudioUnit);
  EXPECT_TRUE(empty.qms_has_no_audio_node());
  EXPECT_EQ(empty.qms_name(), "");
  EXPECT_FALSE(empty.qms_is_bypass());
  empty.qms_audio_save_presets();
  EXPECT_FALSE(empty.qms_preset_data());

  EXPECT_EQ(unitSlot(component("aumu", "dls ", "appl", "DLSMusicDevice"))->qms_name(), "DLSMusicDevice");
}

TEST(QMSAudioNodeInfoTest, Equality) {
  auto dls = component("aumu", "dls ", "appl", "DLS");
  auto other = component("aumu", "pian", "mdaX", "Piano");
  auto a = QMSAudioNodeInfo::QMSAudioNodeInfoMidi();
  a->setQms_audio_midi_device(midiRecord("port-1", "A"));
  auto b = QMSAudioNodeInfo::QMSAudioNodeInfoMidi();
  b->setQms_audio_midi_device(midiRecord("port-1", "renamed"));
  auto c = QMSAudioNodeInfo::QMSAudioNodeInfoMidi();
  c->setQms_audio_midi_device(midiRecord("port-2", "A"));
  auto empty1 = std::make_shared<QMSAudioNodeInfo>();
  auto empty2 = std::make_shared<QMSAudioNodeInfo>();

  EXPECT_TRUE(QMSAudioNodeInfo::QMSAudioNodeInfoVoid()->isEqual(QMSAudioNodeInfo::QMSAudioNodeInfoVoid().get()));
  // MIDI slots match by device guid alone: port-1 equals port-1 under another name, while port-2
  // differs although its name is the same.
  EXPECT_TRUE(a->isEqual(b.get()));
  EXPECT_FALSE(a->isEqual(c.get()));
  // Two separate nodes of the same component are equal, so the comparison looks at what the nodes
  // stand for and not at their addresses.
  EXPECT_TRUE(unitSlot(dls)->isEqual(unitSlot(dls).get()));
  EXPECT_FALSE(unitSlot(dls)->isEqual(unitSlot(other).get()));
  EXPECT_FALSE(empty1->isEqual(empty2.get()));  // two empty positions are not one unit
  EXPECT_TRUE(empty1->isEqual(empty1.get()));
  EXPECT_FALSE(empty1->isEqual(QMSAudioNodeInfo::QMSAudioNodeInfoVoid().get()));
}

TEST(QMSAudioNodeInfoTest, PresetIsTakenFromTheUnitAndOnlyUnitSlotsUseIt) {
  auto unit = std::make_shared<FakeUnit>();
  unit->state = base::Value(base::Dict{{"program", 12}, {"state", "lv2 turtle text"}});
  auto slot = unitSlot(component("aumu", "pian", "mdaX", "Piano"), unit);
  slot->qms_audio_save_presets();
  ASSERT_TRUE(slot->qms_audio_preset());
  EXPECT_EQ(*slot->qms_audio_preset(), unit->state);

  slot->qms_set_audio_preset(std::nullopt);  // an absent preset keeps the stored one
  slot->qms_set_audio_preset(base::Value(base::Array{1}));  // so does one that is no dictionary
  EXPECT_EQ(*slot->qms_audio_preset(), unit->state);

  slot->qms_set_bypass(true);
  EXPECT_TRUE(unit->bypass);
  EXPECT_TRUE(slot->qms_is_bypass());

  // Changing the kind hides the preset without deleting it: the stored data is still there, but
  // qms_audio_preset() answers only for a unit slot.
  slot->setQms_audio_node_info_type(QMSAudioNodeInfo::kMidiOutput);
  EXPECT_TRUE(slot->qms_preset_data());
  EXPECT_FALSE(slot->qms_audio_preset());
  slot->setQms_audio_node_info_type(QMSAudioNodeInfo::kVoid);
  EXPECT_FALSE(slot->qms_audio_preset());
}

TEST(QMSAudioNodeInfoTest, RoundTripStoresNodeIdentityPresetKindAndDevice) {
  auto unit = std::make_shared<FakeUnit>();
  auto slot = unitSlot(component("aufx", "dely", "mdaX", "Delay"), unit);
  slot->qms_audio_save_presets();
  auto midi = QMSAudioNodeInfo::QMSAudioNodeInfoMidi();
  auto record = midiRecord("port-1", "Synth");
  record->setQms_midi_channel(10);
  midi->setQms_audio_midi_device(record);

  const std::string folder = testsupport::makeTempFolder();
  ASSERT_TRUE(slot->wl_writePlistPath(folder + "/unit.plist"));
  ASSERT_TRUE(midi->wl_writePlistPath(folder + "/midi.plist"));
  auto unitBack = WRLObject::WL_FromPlistPath<QMSAudioNodeInfo>(folder + "/unit.plist");
  auto midiBack = WRLObject::WL_FromPlistPath<QMSAudioNodeInfo>(folder + "/midi.plist");
  ASSERT_TRUE(unitBack && midiBack);
  ASSERT_TRUE(unitBack->qms_audio_node());
  EXPECT_EQ(unitBack->qms_audio_node()->qms_guid_comp_desc(), "aufx-dely-mdaX");
  // Only the identity text comes back from the file; the component itself is absent until it is
  // set again.
  EXPECT_FALSE(unitBack->qms_audio_node()->qms_audio_component());
  EXPECT_EQ(unitBack->qms_audio_preset(), std::optional<base::Value>(unit->state));
  EXPECT_TRUE(midiBack->qms_is_midi());
  ASSERT_TRUE(midiBack->qms_audio_midi_device());
  EXPECT_EQ(midiBack->qms_audio_midi_device()->qms_guid_midi_device(), "port-1");
  EXPECT_EQ(midiBack->qms_audio_midi_device()->qms_midi_channel(), 10);
  // The lambda returns a temporary shared_ptr, which lives until the end of the full expression,
  // so the raw pointer from get() stays valid during isEqual().
  EXPECT_TRUE(QMSAudioNodeInfo::QMSAudioNodeInfoVoid()->isEqual(
      [&] {
        QMSAudioNodeInfo::QMSAudioNodeInfoVoid()->wl_writePlistPath(folder + "/void.plist");
        return WRLObject::WL_FromPlistPath<QMSAudioNodeInfo>(folder + "/void.plist");
      }()
          .get()));
}

TEST(QMSAudioNodeInfoTest, StoredPresetThatIsNotAPropertyListDictionaryIsDropped) {
  // Wraps a string as plist binary data, so that a case can get past the type check and fail on
  // its content.
  auto bytes = [](const std::string& s) { return base::Value(base::Data(s.begin(), s.end())); };
  // The cases fail at different points: data that is no property list, a well-formed list whose
  // root is an array instead of a dictionary, and a value that is not data at all.
  const base::Value cases[] = {
      bytes("bplist00\x01\x02garbage"),
      bytes(base::toXmlPlist(base::Value(base::Array{1, 2}))),
      bytes(""),
      base::Value("not data"),
  };
  for (const auto& preset : cases) {
    QMSAudioNodeInfo slot;
    slot.wl_fromPlist(base::Value(base::Dict{{"qms_preset_data", preset}, {"qms_audio_node_info_type", 0}}));
    EXPECT_FALSE(slot.qms_preset_data());
    EXPECT_FALSE(slot.qms_audio_preset());
  }
  QMSAudioNodeInfo unknownKind;
  // A kind number outside the known ones falls back to the audio unit kind.
  unknownKind.wl_fromPlist(base::Value(base::Dict{{"qms_audio_node_info_type", 9}}));
  EXPECT_EQ(unknownKind.qms_audio_node_info_type(), QMSAudioNodeInfo::kAudioUnit);
}

TEST(QMSAudioNodeInfoTest, StoredNodeIsKeptOnlyForAUnitPosition) {
  // The same stored node is offered to each kind, so only the kind can explain why it is kept or
  // dropped.
  const base::Value node(base::Dict{{"qms_guid_comp_desc", "aumu-dls -appl"}});
  const struct {
    std::uint64_t kind;
    bool keepsNode;
  } cases[] = {{QMSAudioNodeInfo::kAudioUnit, true}, {QMSAudioNodeInfo::kMidiOutput, false}, {QMSAudioNodeInfo::kVoid, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    QMSAudioNodeInfo slot;
    slot.wl_fromPlist(base::Value(base::Dict{{"qms_audio_node_info_type", static_cast<long long>(c.kind)},
                                             {"qms_audio_node", node}}));
    EXPECT_EQ(slot.qms_audio_node_info_type(), c.kind);
    EXPECT_EQ(slot.qms_has_no_audio_node(), !c.keepsNode);
  }
}

}  // namespace
