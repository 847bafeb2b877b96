#include "engine/records/QMSAudioNode.h"

namespace {

std::string fourCharacters(std::uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((code >> shift) & 0xff);
    // A text code ends at its first zero byte.
    if (c == '\0') break;
    text.push_back(c);
  }
  return text;
}

}  // namespace

QMSAudioNode::QMSAudioNode(std::shared_ptr<const QMSAudioComponent> component)
    : my_audio_component(std::move(component)) {
  my_guid_comp_desc = qms_guid_component_desc();
}

const WRLSchema& QMSAudioNode::wl_schema() const {
  static const WRLSchema schema = WRLSchema(QMSObject::wl_schema()).wl_addProperties({
      wrl::text("qms_guid_comp_desc", &QMSAudioNode::my_guid_comp_desc),
  });
  return schema;
}

std::string QMSAudioNode::QMS_GUID_COMPONENT_DESC(const QMSAudioComponentDescription& d) {
  return fourCharacters(d.componentType) + "-" + fourCharacters(d.componentSubType) + "-" +
         fourCharacters(d.componentManufacturer);
}

std::string QMSAudioNode::QMS_GUID_COMPONENT_DESC(const QMSAudioComponent& component) {
  return QMS_GUID_COMPONENT_DESC(component.audioComponentDescription());
}

std::string QMSAudioNode::qms_guid_comp_desc() const {
  std::lock_guard lock(mutex_);
  return my_guid_comp_desc;
}

void QMSAudioNode::setQms_guid_comp_desc(std::string guid) {
  std::lock_guard lock(mutex_);
  my_guid_comp_desc = std::move(guid);
}

std::string QMSAudioNode::qms_guid_component_desc() const {
  const auto component = qms_audio_component();
  return component ? QMS_GUID_COMPONENT_DESC(*component) : std::string("Unknown");
}

std::shared_ptr<const QMSAudioComponent> QMSAudioNode::qms_audio_component() const {
  std::lock_guard lock(mutex_);
  return my_audio_component;
}

void QMSAudioNode::qms_set_audio_component(std::shared_ptr<const QMSAudioComponent> component) {
  std::lock_guard lock(mutex_);
  if (!my_audio_component) my_audio_component = std::move(component);
}

std::string QMSAudioNode::qms_generic_name() const {
  const auto component = qms_audio_component();
  return component ? component->name() : std::string();
}

bool QMSAudioNode::qmi_has_flag(std::uint32_t flag) const {
  const auto component = qms_audio_component();
  return component && (component->audioComponentDescription().componentFlags & flag);
}

std::string QMSAudioNode::qms_extended_name() const {
  std::string name = qms_generic_name();
  if (qms_is_v3()) name += " V3,";
  if (qms_is_async_instantiation()) name += " Async,";
  if (qms_is_sandbox_safe()) name += " Sandbox Safe,";
  if (!name.empty() && name.back() == ',') name.pop_back();
  return name;
}

std::shared_ptr<QMSAudioUnitInstance> QMSAudioNode::qms_unit_instance() const {
  std::lock_guard lock(mutex_);
  return my_unit;
}

void QMSAudioNode::setQms_unit_instance(std::shared_ptr<QMSAudioUnitInstance> unit) {
  std::lock_guard lock(mutex_);
  my_unit = std::move(unit);
}

std::optional<base::Value> QMSAudioNode::qms_presets() const {
  const auto unit = qms_unit_instance();
  return unit ? unit->qms_presets() : std::nullopt;
}

std::int32_t QMSAudioNode::qms_set_preset(const std::optional<base::Value>& preset) const {
  if (!preset) return 0;
  const auto unit = qms_unit_instance();
  return unit ? unit->qms_set_preset(*preset) : kUninitializedUnit;
}

bool QMSAudioNode::isEqual(const QMSAudioNode* other) const {
  if (other == this) return true;
  return other && other->qms_guid_comp_desc() == qms_guid_comp_desc();
}
