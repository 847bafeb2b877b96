#pragma once
// The machine's audio devices as device records, for the whole run: the whole
// list, those that can record and those that can play, and the event
// "p_changed_audio_devices" on the global center when devices come or go.
//
// Made with std::make_shared (its change listener holds it weakly). The lists
// and scans are main-thread calls; the audio layer's change notice arrives on
// one of its threads and only schedules a scan on the main queue.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/records/QMSAudioDeviceModel.h"

namespace audio {
class AudioServices;
}
class WRLEventCenter;

using QMSAudioDeviceList = std::vector<std::shared_ptr<QMSAudioDeviceModel>>;
// The value of "p_changed_audio_devices": "k_audio_device_removed" and
// "k_audio_device_added", either possibly empty.
using QMSAudioDeviceChanges = std::map<std::string, QMSAudioDeviceList>;

class QMSAudioDeviceManager : public std::enable_shared_from_this<QMSAudioDeviceManager> {
 public:
  QMSAudioDeviceManager(std::shared_ptr<audio::AudioServices> services, std::shared_ptr<WRLEventCenter> center);
  ~QMSAudioDeviceManager();

  // The first scan (raises nothing), then the change listener. Once.
  void qms_initialize_audio_devices();

  // New lists holding the current (shared) records, in the platform's order.
  QMSAudioDeviceList qms_audio_devices() const;
  QMSAudioDeviceList qms_audio_devices_input() const;
  QMSAudioDeviceList qms_audio_devices_output() const;

  void qmi_updateDeviceList();
  void qmi_updateDeviceList(bool initial);

  // The system's default devices; answer the platform status (0 on success).
  std::int32_t qms_default_input_device(std::uint32_t* id) const;
  std::int32_t qms_default_output_device(std::uint32_t* id) const;

  QMSAudioDeviceList my_deviceArray() const;
  void setMy_deviceArray(QMSAudioDeviceList list);

  // The audio layer's change notice: schedules a scan on the main queue,
  // holding the manager until it runs. Any thread.
  static void AOPropertyListenerProc(const std::weak_ptr<QMSAudioDeviceManager>& manager);

 private:
  const std::shared_ptr<audio::AudioServices> services_;
  const std::shared_ptr<WRLEventCenter> center_;
  mutable std::recursive_mutex mutex_;
  QMSAudioDeviceList deviceArray_;
  // The raw ids of the last scan that read a list.
  std::vector<std::uint32_t> devices;
};
