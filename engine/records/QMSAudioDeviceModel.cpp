/*
 * Builds device records from a scan's dictionary, as pseudo-devices, or from a project file
 * through the schema. Each route ends by setting the identity text that isEqual compares. The
 * accessors, generated by one macro, lock the record for a single field; their setters do not
 * remake the identity, so a changed name or UID leaves it as it was.
 */
#include "engine/records/QMSAudioDeviceModel.h"

#include "engine/records/QMSRecordText.h"

namespace {

// Only the shown name goes through qms_text. The identity is the raw text, so it stays the same
// whatever the name reads as.
std::shared_ptr<QMSAudioDeviceModel> pseudoDevice(const char* english, const char* identity) {
  auto record = std::make_shared<QMSAudioDeviceModel>();
  record->setQms_device_name(QMSRecordText::qms_text(english));
  record->setGuid(identity);
  return record;
}

}  // namespace

QMSAudioDeviceModel::QMSAudioDeviceModel(const base::Dict& description) {
  // A value of the wrong type counts as missing: an "id" given as text reads 0.
  auto number = [&](const char* key) -> std::int64_t {
    auto it = description.find(key);
    return it != description.end() && it->second.isNumber() ? it->second.toInt() : 0;
  };
  auto text = [&](const char* key) -> std::string {
    auto it = description.find(key);
    return it != description.end() && it->second.isString() ? *it->second.string() : std::string();
  };
  my_ich = number("ich");
  my_och = number("och");
  my_id = number("id");
  my_name = text("name");
  my_uid = text("device_uid");
  my_model_uid = text("model_uid");
  // Must follow the reads of name and UID. "Speakers" with UID "abc" gives "Speakers_abc"; with
  // both missing the identity is "_".
  setGuid(my_name + "_" + my_uid);
}

std::shared_ptr<QMSAudioDeviceModel> QMSAudioDeviceModel::QMSAudioDeviceDefaultInput() {
  auto record = pseudoDevice("Default Input", "Default_Input");
  record->setQms_device_default_input(true);
  return record;
}

std::shared_ptr<QMSAudioDeviceModel> QMSAudioDeviceModel::QMSAudioDeviceDefaultOutput() {
  auto record = pseudoDevice("Default Output", "Default_Output");
  record->setQms_device_default_output(true);
  return record;
}

std::shared_ptr<QMSAudioDeviceModel> QMSAudioDeviceModel::QMSAudioDeviceNone() {
  auto record = pseudoDevice("None", "None");
  record->setQms_none(true);
  return record;
}

const WRLSchema& QMSAudioDeviceModel::wl_schema() const {
  using M = QMSAudioDeviceModel;
  static const WRLSchema schema = WRLSchema(QMSObject::wl_schema()).wl_addProperties({
      wrl::number("qms_device_ich", &M::my_ich),
      wrl::number("qms_device_och", &M::my_och),
      wrl::number("qms_device_id", &M::my_id),
      wrl::text("qms_device_name", &M::my_name),
      wrl::boolean("qms_none", &M::my_none),
      wrl::boolean("qms_device_default_input", &M::my_default_input),
      wrl::boolean("qms_device_default_output", &M::my_default_output),
      wrl::text("qms_device_uid", &M::my_uid),
      wrl::text("qms_model_uid", &M::my_model_uid),
  });
  return schema;
}

// The order of the tests matters: "None" wins over the default flags, and a flag counts only
// without a UID. A real device saved while it was the default has a UID, so it keeps an identity
// such as "Speakers_abc" instead of turning into the pseudo-device.
void QMSAudioDeviceModel::wl_didLoad() {
  if (my_none) setGuid("None");
  else if (my_default_input && my_uid.empty()) setGuid("Default_Input");
  else if (my_default_output && my_uid.empty()) setGuid("Default_Output");
  else setGuid(my_name + "_" + my_uid);
}

// Getters return copies, so a caller's text stays valid when another thread sets the field.
// Reading two fields takes the lock twice, and a setter may run in between.
#define QMS_LOCKED_ACCESSORS(Type, getter, setter, field) \
  Type QMSAudioDeviceModel::getter() const {                \
    std::lock_guard lock(mutex_);                           \
    return field;                                           \
  }                                                         \
  void QMSAudioDeviceModel::setter(Type value) {            \
    std::lock_guard lock(mutex_);                           \
    field = std::move(value);                               \
  }

QMS_LOCKED_ACCESSORS(std::int64_t, qms_device_ich, setQms_device_ich, my_ich)
QMS_LOCKED_ACCESSORS(std::int64_t, qms_device_och, setQms_device_och, my_och)
QMS_LOCKED_ACCESSORS(std::int64_t, qms_device_id, setQms_device_id, my_id)
QMS_LOCKED_ACCESSORS(std::string, qms_device_name, setQms_device_name, my_name)
QMS_LOCKED_ACCESSORS(std::string, qms_device_uid, setQms_device_uid, my_uid)
QMS_LOCKED_ACCESSORS(std::string, qms_model_uid, setQms_model_uid, my_model_uid)
QMS_LOCKED_ACCESSORS(bool, qms_none, setQms_none, my_none)
QMS_LOCKED_ACCESSORS(bool, qms_device_default_input, setQms_device_default_input, my_default_input)
QMS_LOCKED_ACCESSORS(bool, qms_device_default_output, setQms_device_default_output, my_default_output)

#undef QMS_LOCKED_ACCESSORS
