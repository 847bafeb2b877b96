#pragma once
// One audio device as the device list saw it, or one of the pseudo-devices
// "Default Input", "Default Output" and "None". Persisted in project files,
// where ids, channel counts and default flags are informative only: the project
// rebinds by name and UID. Every accessor may be called from any thread.
// Threads: the one rule for records, in QMSObject.h.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/records/QMSObject.h"
#include "platform/base/Value.h"

class QMSAudioDeviceModel : public QMSObject {
 public:
  QMSAudioDeviceModel() = default;
  // A list record from a scan description: "ich", "och", "id" (numbers) and
  // "name", "device_uid", "model_uid" (texts). Missing numbers read 0, missing
  // texts stay empty; the default flags stay false (the device list sets them).
  explicit QMSAudioDeviceModel(const base::Dict& description);

  static std::shared_ptr<QMSAudioDeviceModel> QMSAudioDeviceDefaultInput();
  static std::shared_ptr<QMSAudioDeviceModel> QMSAudioDeviceDefaultOutput();
  static std::shared_ptr<QMSAudioDeviceModel> QMSAudioDeviceNone();

  const WRLSchema& wl_schema() const override;

  std::int64_t qms_device_ich() const;
  void setQms_device_ich(std::int64_t value);
  std::int64_t qms_device_och() const;
  void setQms_device_och(std::int64_t value);
  std::int64_t qms_device_id() const;
  void setQms_device_id(std::int64_t value);
  std::string qms_device_name() const;
  void setQms_device_name(std::string value);
  // Empty for pseudo-devices.
  std::string qms_device_uid() const;
  void setQms_device_uid(std::string value);
  std::string qms_model_uid() const;
  void setQms_model_uid(std::string value);
  bool qms_none() const;
  void setQms_none(bool value);
  bool qms_device_default_input() const;
  void setQms_device_default_input(bool value);
  bool qms_device_default_output() const;
  void setQms_device_default_output(bool value);

  // One device from one scan equals the record of the same device from the
  // next scan: records compare by identity text (name and UID).
  bool isEqual(const QMSAudioDeviceModel& other) const { return guid() == other.guid(); }

 protected:
  // The identity text is not stored: a loaded record makes it again.
  void wl_didLoad() override;

 private:
  mutable std::mutex mutex_;
  std::int64_t my_ich = 0;
  std::int64_t my_och = 0;
  std::int64_t my_id = 0;
  std::string my_name;
  std::string my_uid;
  std::string my_model_uid;
  bool my_none = false;
  bool my_default_input = false;
  bool my_default_output = false;
};
