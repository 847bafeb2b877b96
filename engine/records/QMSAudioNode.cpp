/*
 * Ties a unit component to the running unit and carries out the calls made on either. Component,
 * unit and stored identity text share one mutex; methods copy the pointer they need under it and
 * call through the copy afterwards, which keeps the unit alive and does not block other readers
 * during the call. The stored identity text is the one saved and compared, while a second one is
 * computed from the component on demand.
 */
#include "engine/records/QMSAudioNode.h"

namespace {

// Reads from the top byte down: 0x61756d75 gives "aumu". A code of 0 gives an empty text, so an
// all-zero description reads "--".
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
  // The component is already in place, since the initialiser list runs first. A null component
  // stores "Unknown".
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
  // Test and store happen under one lock, so when two threads offer a component the first one
  // stays. The stored identity text is not touched.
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
  // Each capability adds its own trailing comma, so the last one is dropped here: "Name V3,
  // Async," becomes "Name V3, Async". The empty test is needed because back() on an empty string
  // is undefined.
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
  // Tested before the unit is looked up, so a node with neither preset nor unit answers 0 rather
  // than kUninitializedUnit.
  if (!preset) return 0;
  const auto unit = qms_unit_instance();
  return unit ? unit->qms_set_preset(*preset) : kUninitializedUnit;
}

namespace {
std::shared_ptr<QMSAudioResult> resultOf(std::int32_t status, const char* comment = nullptr) {
  auto result = std::make_shared<QMSAudioResult>();
  result->setQms_status(status);
  // The comment names the step that failed, so it is left out on success.
  if (status != 0 && comment) result->qms_add_error_comment(comment);
  return result;
}
}  // namespace

std::shared_ptr<QMSAudioResult> QMSAudioNode::qms_stream_format(bool input) const {
  const auto unit = qms_unit_instance();
  QMSAudioStreamBasicDescription format;
  const std::int32_t status = unit ? unit->qms_stream_format(input, &format) : kUninitializedUnit;
  auto result = resultOf(status, "qms_stream_format");
  // The format is attached only after a successful read. Callers must check the result for an
  // error before casting its object.
  if (status == 0) result->setQms_object(format);
  return result;
}

std::shared_ptr<QMSAudioResult> QMSAudioNode::qms_set_sample_rate_channels_num_input(double rate, std::uint32_t channels,
                                                                                     bool input) const {
  // Reads the whole format first so that only rate and channel count change and the unit's other
  // format fields are written back as they were. A unit at 44100 with 2 channels, asked for 48000
  // and 2, differs in rate and is written; asked for 44100 and 2, it is left alone.
  auto read = qms_stream_format(input);
  if (read->qms_error()) {
    read->qms_add_error_comment("qms_set_sample_rate_get");
    return read;
  }
  // The cast throws if the object holds another type, so it relies on the error test above.
  auto format = std::any_cast<QMSAudioStreamBasicDescription>(read->qms_object());
  // A rate that is not a number never equals the one asked for.
  if (format.mSampleRate == rate && format.mChannelsPerFrame == channels) return resultOf(0);
  format.mSampleRate = rate;
  format.mChannelsPerFrame = channels;
  // The unit is fetched again because another thread may have removed or replaced it since the
  // read, hence the second null test.
  const auto unit = qms_unit_instance();
  return resultOf(unit ? unit->qms_set_stream_format(input, format) : kUninitializedUnit, "qms_set_sample_rate_set");
}

std::shared_ptr<QMSAudioResult> QMSAudioNode::qms_set_max_frame_per_slice(std::uint32_t frames) const {
  const auto unit = qms_unit_instance();
  if (!unit) return resultOf(kUninitializedUnit);
  std::uint32_t current = 0;
  // The read serves as a check: a failing status ends the call before anything is written. The
  // value read is not compared with the new one, so an equal size is still set.
  if (const std::int32_t status = unit->qms_maximum_frames_per_slice(&current)) return resultOf(status);
  return resultOf(unit->qms_set_maximum_frames_per_slice(frames));
}

std::int32_t QMSAudioNode::qms_initialize() const {
  const auto unit = qms_unit_instance();
  // A node without a unit does not count as a failure: the caller sees 0 and only the log tells
  // the difference.
  if (!unit) {
    WRLLog::shared().Log_varlog(2, "failed to initialize %s", qms_generic_name().c_str());
    return 0;
  }
  WRLLog::shared().Log_varlog(4, "initialize %s", qms_generic_name().c_str());
  const std::int32_t status = unit->qms_initialize();
  QMSAudioResult::qms_printErrorMessage_withStatus("qms_initialize failed", status);
  return status;
}

bool QMSAudioNode::isEqual(const QMSAudioNode* other) const {
  if (other == this) return true;
  // Compares the stored texts, not the components, so a node loaded from a file can match before
  // its component is found. Two nodes with empty texts are equal as well.
  return other && other->qms_guid_comp_desc() == qms_guid_comp_desc();
}
