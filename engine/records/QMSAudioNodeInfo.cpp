/*
 * Describes one slot: empty, an audio unit with its saved preset, or a MIDI output. The slot's
 * type decides which of the other fields count, and naming, presets and comparison branch on it.
 * Presets go from the running unit through the node into XML property-list bytes kept here, and
 * are parsed again when asked for. That buffer is constant and replaced whole, so a reader's
 * pointer stays good while another thread saves.
 */
#include "engine/records/QMSAudioNodeInfo.h"

#include "engine/records/QMSRecordText.h"
#include "platform/base/Plist.h"

namespace {

// The preset dictionary held in `bytes`, or none when they hold anything else.
std::optional<base::Value> presetFromBytes(const base::Data& bytes) {
  // The size is checked before parsing, so an oversized preset costs no parse.
  if (bytes.empty() || bytes.size() > QMSAudioNodeInfo::kMaxPresetBytes) return std::nullopt;
  auto value = base::parsePlist(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!value || !value->isDict()) return std::nullopt;
  return value;
}

}  // namespace

std::shared_ptr<QMSAudioNodeInfo> QMSAudioNodeInfo::QMSAudioNodeInfoVoid() {
  auto slot = std::make_shared<QMSAudioNodeInfo>();
  // Set without the lock because no other thread knows the slot yet. The fixed identity is what
  // makes separate void slots equal in isEqual.
  slot->my_type = kVoid;
  slot->setGuid("Void");
  return slot;
}

std::shared_ptr<QMSAudioNodeInfo> QMSAudioNodeInfo::QMSAudioNodeInfoMidi() {
  auto slot = std::make_shared<QMSAudioNodeInfo>();
  slot->my_type = kMidiOutput;
  return slot;
}

// Belongs to the class because its setter reaches the private mutex and field.
WRLProperty QMSAudioNodeInfo::presetProperty() {
  return {"qms_preset_data",
          [](const WRLObject& o) -> base::Value {
            const auto data = static_cast<const QMSAudioNodeInfo&>(o).qms_preset_data();
            return data ? base::Value(*data) : base::Value();
          },
          [](WRLObject& o, const base::Value& v) {
            const base::Data* bytes = v.data();
            // The parse is only a check: the bytes are stored exactly as they came. Refused bytes
            // leave the slot's present preset in place.
            if (!bytes || !presetFromBytes(*bytes)) return false;
            auto& slot = static_cast<QMSAudioNodeInfo&>(o);
            std::lock_guard lock(slot.mutex_);
            slot.my_preset_data = std::make_shared<const base::Data>(*bytes);
            return true;
          }};
}

const WRLSchema& QMSAudioNodeInfo::wl_schema() const {
  using M = QMSAudioNodeInfo;
  static const WRLSchema schema = WRLSchema(QMSObject::wl_schema()).wl_addProperties({
      wrl::record("qms_audio_node", &M::my_audio_node),
      presetProperty(),
      wrl::number("qms_audio_node_info_type", &M::my_type),
      wrl::record("qms_audio_midi_device", &M::my_audio_midi_device),
  });
  return schema;
}

void QMSAudioNodeInfo::wl_didLoad() {
  // A kind this program does not know is read as a plain unit position.
  if (my_type > kVoid) my_type = kAudioUnit;
  if (my_type == kVoid) setGuid("Void");
  // Only a unit position holds a node: a stored "None" or MIDI output slot
  // must not bring a unit into the graph.
  if (my_type != kAudioUnit) my_audio_node.reset();
}

std::shared_ptr<QMSAudioNode> QMSAudioNodeInfo::qms_audio_node() const {
  std::lock_guard lock(mutex_);
  return my_audio_node;
}

void QMSAudioNodeInfo::setQms_audio_node(std::shared_ptr<QMSAudioNode> node) {
  std::lock_guard lock(mutex_);
  my_audio_node = std::move(node);
}

std::shared_ptr<QMSMIDIDeviceInfo> QMSAudioNodeInfo::qms_audio_midi_device() const {
  std::lock_guard lock(mutex_);
  return my_audio_midi_device;
}

void QMSAudioNodeInfo::setQms_audio_midi_device(std::shared_ptr<QMSMIDIDeviceInfo> device) {
  std::lock_guard lock(mutex_);
  my_audio_midi_device = std::move(device);
}

std::uint64_t QMSAudioNodeInfo::qms_audio_node_info_type() const {
  std::lock_guard lock(mutex_);
  return my_type;
}

void QMSAudioNodeInfo::setQms_audio_node_info_type(std::uint64_t type) {
  std::lock_guard lock(mutex_);
  my_type = type;
}

std::shared_ptr<const base::Data> QMSAudioNodeInfo::qms_preset_data() const {
  std::lock_guard lock(mutex_);
  return my_preset_data;
}

std::string QMSAudioNodeInfo::qms_name() const {
  // The type is read once, so a change on another thread cannot switch branches midway.
  switch (qms_audio_node_info_type()) {
    case kVoid:
      return QMSRecordText::qms_text("None");
    case kMidiOutput: {
      const auto device = qms_audio_midi_device();
      if (device && !device->qms_midi_device_name().empty()) return device->qms_midi_device_name();
      return QMSRecordText::qms_text("Midi Output");
    }
    default: {
      const auto node = qms_audio_node();
      return node ? node->qms_generic_name() : std::string();
    }
  }
}

void QMSAudioNodeInfo::qms_audio_save_presets() {
  if (qms_audio_node_info_type() != kAudioUnit) return;
  // Without a running unit, or when its state cannot be read, the node answers none and the call
  // below ignores it. The last saved preset therefore survives.
  if (const auto node = qms_audio_node()) qms_set_audio_preset(node->qms_presets());
}

void QMSAudioNodeInfo::qms_set_audio_preset(const std::optional<base::Value>& preset) {
  if (qms_audio_node_info_type() != kAudioUnit || !preset || !preset->isDict()) return;
  const std::string xml = base::toXmlPlist(*preset);
  // The same limit applies when reading, so nothing is stored that presetFromBytes would refuse
  // for its size. A preset over the limit is dropped and the earlier one stays.
  if (xml.size() > kMaxPresetBytes) return;
  // Encoding and copying are done before the lock is taken, which leaves only a pointer swap under
  // it.
  auto data = std::make_shared<const base::Data>(xml.begin(), xml.end());
  std::lock_guard lock(mutex_);
  my_preset_data = std::move(data);
}

std::optional<base::Value> QMSAudioNodeInfo::qms_audio_preset() const {
  // Bytes may still be present in a slot of another type; they are kept but not answered.
  if (qms_audio_node_info_type() != kAudioUnit) return std::nullopt;
  const auto data = qms_preset_data();
  return data ? presetFromBytes(*data) : std::nullopt;
}

void QMSAudioNodeInfo::qms_copy_preset_data_from(const QMSAudioNodeInfo& other) {
  // Both slots then share one constant buffer, and an absent preset in the other slot clears this
  // one. The other slot's lock is released before this one's is taken, so copying from itself or
  // in both directions at once cannot deadlock.
  auto data = other.qms_preset_data();
  std::lock_guard lock(mutex_);
  my_preset_data = std::move(data);
}

void QMSAudioNodeInfo::qms_set_bypass(bool bypass) {
  const auto node = qms_audio_node();
  // Bypass lives in the unit, not in the slot: without a unit this does nothing, and qms_is_bypass
  // answers false.
  if (const auto unit = node ? node->qms_unit_instance() : nullptr) unit->qms_set_bypass(bypass);
}

bool QMSAudioNodeInfo::qms_is_bypass() const {
  const auto node = qms_audio_node();
  const auto unit = node ? node->qms_unit_instance() : nullptr;
  return unit && unit->qms_is_bypass();
}

bool QMSAudioNodeInfo::isEqual(const QMSAudioNodeInfo* other) const {
  if (other == this) return true;
  if (!other) return false;
  const auto type = qms_audio_node_info_type();
  if (type != other->qms_audio_node_info_type()) return false;
  if (type == kVoid) return guid() == other->guid();
  if (type == kMidiOutput) {
    const auto mine = qms_audio_midi_device();
    const auto theirs = other->qms_audio_midi_device();
    // At least one device is absent here, so this is true only when both are.
    if (!mine || !theirs) return mine == theirs;
    // MIDI choices stand for one endpoint when their identity texts agree.
    return mine == theirs || mine->qms_guid_midi_device() == theirs->qms_guid_midi_device();
  }
  const auto mine = qms_audio_node();
  const auto theirs = other->qms_audio_node();
  // Unlike MIDI slots without devices, two different unit slots without nodes are not equal.
  // Presets are not compared.
  return mine && theirs && mine->isEqual(theirs.get());
}
