/*
 * Keeps the list of audio devices up to date and announces changes to it. A scan reads the
 * platform's devices and defaults, builds fresh records, compares them with the stored list and,
 * when they differ, raises the event and stores the new list. The first scan runs quietly from
 * qms_initialize_audio_devices(), which then installs the change handler; later notices are passed
 * to the main queue and end in the same scan. One recursive mutex guards the stored list and the
 * raw ids, and readers get copies of the list.
 */
#include "engine/QMSAudioDeviceManager.h"

#include <algorithm>
#include <cerrno>

#include "engine/core/QMSConst.h"
#include "engine/records/QMSAudioResult.h"
#include "platform/audio/AudioServices.h"
#include "platform/base/MainQueue.h"
#include "platform/base/Value.h"
#include "wrenlow/WRLEventCenter.h"
#include "wrenlow/WRLLog.h"

namespace {

bool contains(const QMSAudioDeviceList& list, const QMSAudioDeviceModel& record) {
  return std::any_of(list.begin(), list.end(), [&](const auto& r) { return r->isEqual(record); });
}

// The records of `a` that are not in `b`.
QMSAudioDeviceList minus(const QMSAudioDeviceList& a, const QMSAudioDeviceList& b) {
  QMSAudioDeviceList out;
  for (const auto& r : a)
    if (!contains(b, *r)) out.push_back(r);
  return out;
}

// Order counts, so the same devices in a new order are a change; both difference lists of the
// event are then empty.
bool sameList(const QMSAudioDeviceList& a, const QMSAudioDeviceList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!a[i]->isEqual(*b[i])) return false;
  return true;
}

base::Dict describe(const audio::DeviceDescription& device) {
  base::Dict d;
  if (!device.modelUid.empty()) d["model_uid"] = device.modelUid;
  d["device_uid"] = device.uid;
  d["id"] = static_cast<std::int64_t>(device.id);
  if (!device.name.empty()) d["name"] = device.name;
  d["ich"] = static_cast<std::int64_t>(device.inputChannels);
  d["och"] = static_cast<std::int64_t>(device.outputChannels);
  return d;
}

}  // namespace

QMSAudioDeviceManager::QMSAudioDeviceManager(std::shared_ptr<audio::AudioServices> services,
                                             std::shared_ptr<WRLEventCenter> center)
    : services_(std::move(services)), center_(std::move(center)) {}

QMSAudioDeviceManager::~QMSAudioDeviceManager() {
  // The handler holds the manager weakly, so a notice that still gets through finds nothing to
  // lock and returns.
  if (services_) services_->setChangeHandler(nullptr);
}

void QMSAudioDeviceManager::qms_initialize_audio_devices() {
  setMy_deviceArray({});
  qmi_updateDeviceList(true);
  // A strong pointer here would form a cycle, the manager owning the services and their handler
  // owning the manager, and neither would be freed.
  std::weak_ptr<QMSAudioDeviceManager> weak = weak_from_this();
  services_->setChangeHandler([weak] { AOPropertyListenerProc(weak); });
}

void QMSAudioDeviceManager::AOPropertyListenerProc(const std::weak_ptr<QMSAudioDeviceManager>& manager) {
  auto strong = manager.lock();
  if (!strong) return;
  base::MainQueue::shared().async([strong] { strong->qmi_updateDeviceList(); });
}

QMSAudioDeviceList QMSAudioDeviceManager::my_deviceArray() const {
  std::lock_guard lock(mutex_);
  return deviceArray_;
}

void QMSAudioDeviceManager::setMy_deviceArray(QMSAudioDeviceList list) {
  std::lock_guard lock(mutex_);
  deviceArray_ = std::move(list);
}

QMSAudioDeviceList QMSAudioDeviceManager::qms_audio_devices() const { return my_deviceArray(); }

QMSAudioDeviceList QMSAudioDeviceManager::qms_audio_devices_input() const {
  QMSAudioDeviceList out;
  for (const auto& r : my_deviceArray())
    if (r->qms_device_ich() > 0) out.push_back(r);
  return out;
}

QMSAudioDeviceList QMSAudioDeviceManager::qms_audio_devices_output() const {
  QMSAudioDeviceList out;
  for (const auto& r : my_deviceArray())
    if (r->qms_device_och() > 0) out.push_back(r);
  return out;
}

std::int32_t QMSAudioDeviceManager::qms_default_input_device(std::uint32_t* id) const {
  return services_->defaultInputDevice(id);
}

std::int32_t QMSAudioDeviceManager::qms_default_output_device(std::uint32_t* id) const {
  return services_->defaultOutputDevice(id);
}

void QMSAudioDeviceManager::qmi_updateDeviceList() { qmi_updateDeviceList(false); }

void QMSAudioDeviceManager::qmi_updateDeviceList(bool initial) {
  auto& log = WRLLog::shared();
  std::vector<audio::DeviceDescription> found;
  const int status = services_->devices(&found);
  if (status != 0) {
    // The stored list stays: emptying it would make the next good scan report
    // every device as added, and lose the removal of one that left meanwhile.
    QMSAudioResult::qms_printErrorMessage_withStatus("qmi_updateDeviceList devices", status);
    return;
  }
  if (found.empty()) log.Log_varlog(2, "qms_get_AudioDevices no device");
  {
    std::lock_guard lock(mutex_);
    devices.clear();
    for (const auto& d : found) devices.push_back(d.id);
  }

  std::uint32_t defaultInput = 0, defaultOutput = 0;
  // If either default cannot be read, the scan ends with the stored list unchanged and no event,
  // although the raw ids are already the new ones.
  if (qms_default_input_device(&defaultInput) != 0 || qms_default_output_device(&defaultOutput) != 0) return;

  QMSAudioDeviceList list;
  for (const auto& d : found) {
    if (d.uid.empty()) {
      // Without its persistent UID a device could never be found again by a project.
      log.Log_varlog(2, "qmi_updateDeviceList: skipping device %u, CoreAudio error %d", d.id, -ENOENT);
      continue;
    }
    auto record = std::make_shared<QMSAudioDeviceModel>(describe(d));
    record->setQms_device_default_input(d.id == defaultInput);
    record->setQms_device_default_output(d.id == defaultOutput);
    list.push_back(std::move(record));
  }

  // Held from the comparison to the swap, so no other thread can replace the list in between. An
  // equal list is dropped and the old records stay, so pointers handed out earlier remain the
  // current ones.
  std::lock_guard lock(mutex_);
  if (sameList(list, deviceArray_)) return;
  if (!initial) {
    QMSAudioDeviceChanges changes;
    // With A and B stored and B and C found, removed is A and added is C.
    changes[k_audio_device_removed] = minus(deviceArray_, list);
    changes[k_audio_device_added] = minus(list, deviceArray_);
    // Raised under the (re-entrant) lock: a listener on this thread may read the lists.
    if (center_) center_->wl_raise_event_key_value(this, p_changed_audio_devices, changes);
  }
  // Stored after the event, so a listener that reads the lists during it still gets the old ones
  // and learns of new devices from the value. The move also empties list, which the differences
  // above needed.
  deviceArray_ = std::move(list);
  for (const auto& r : deviceArray_)
    log.Log_varlog(5, "-- %lld %s", static_cast<long long>(r->qms_device_id()), r->qms_device_name().c_str());
}
