/*
 * Keeps a project's audio device choice, moves it to and from the project file, and turns it into
 * display text. Loaded channel lists are filtered by the schema's setter, while running code uses
 * accessors that copy or replace one field under the record's mutex. Naming and comparison work on
 * such copies, so they hold no lock while they call into the device record.
 */
#include "engine/records/QMSAudioDeviceInfo.h"

#include <limits>

#include "engine/records/QMSRecordText.h"
#include "wrenlow/WRLUtility.h"

namespace {

// A channel list from a project file: only channel numbers (whole, from 1)
// are kept, so the hardware node never sees anything else.
WRLProperty channels(std::string name, std::optional<QMSAudioDeviceInfo::Channels> QMSAudioDeviceInfo::*member) {
  return {std::move(name),
          [member](const WRLObject& o) -> base::Value {
            // An absent list is written as a default value rather than an empty array, which keeps
            // "no choice" apart from "no channels".
            const auto& list = static_cast<const QMSAudioDeviceInfo&>(o).*member;
            if (!list) return {};
            return base::Value(base::Array(list->begin(), list->end()));
          },
          [member](WRLObject& o, const base::Value& v) {
            // Answering false leaves the field untouched. An array always replaces it, even when
            // none of its items survive and the list ends up present but empty.
            if (!v.isArray()) return false;
            QMSAudioDeviceInfo::Channels list;
            for (const auto& item : *v.array()) {
              if (!item.isInteger()) continue;
              const auto c = item.toInt();
              // Order and duplicates are kept: a stored [0, 2, "x", 5] becomes [2, 5].
              if (c >= 1 && c <= std::numeric_limits<std::int32_t>::max()) list.push_back(c);
            }
            static_cast<QMSAudioDeviceInfo&>(o).*member = std::move(list);
            return true;
          }};
}

}  // namespace

const WRLSchema& QMSAudioDeviceInfo::wl_schema() const {
  using M = QMSAudioDeviceInfo;
  static const WRLSchema schema = WRLSchema(QMSObject::wl_schema()).wl_addProperties({
      wrl::record("qms_audio_device_model", &M::my_model),
      channels("qms_input_channels", &M::my_input_channels),
      channels("qms_output_channels", &M::my_output_channels),
  });
  return schema;
}

std::shared_ptr<QMSAudioDeviceModel> QMSAudioDeviceInfo::qms_audio_device_model() const {
  std::lock_guard lock(mutex_);
  return my_model;
}

void QMSAudioDeviceInfo::setQms_audio_device_model(std::shared_ptr<QMSAudioDeviceModel> model) {
  std::lock_guard lock(mutex_);
  my_model = std::move(model);
}

std::optional<QMSAudioDeviceInfo::Channels> QMSAudioDeviceInfo::qms_input_channels() const {
  std::lock_guard lock(mutex_);
  return my_input_channels;
}

void QMSAudioDeviceInfo::setQms_input_channels(std::optional<Channels> channels) {
  std::lock_guard lock(mutex_);
  my_input_channels = std::move(channels);
}

std::optional<QMSAudioDeviceInfo::Channels> QMSAudioDeviceInfo::qms_output_channels() const {
  std::lock_guard lock(mutex_);
  return my_output_channels;
}

void QMSAudioDeviceInfo::setQms_output_channels(std::optional<Channels> channels) {
  std::lock_guard lock(mutex_);
  my_output_channels = std::move(channels);
}

std::string QMSAudioDeviceInfo::qms_audio_input_name() const { return qmd_audio_hal_name(qms_input_channels()); }

std::string QMSAudioDeviceInfo::qms_audio_output_name() const { return qmd_audio_hal_name(qms_output_channels()); }

std::string QMSAudioDeviceInfo::qmd_audio_hal_name(const std::optional<Channels>& channels) const {
  const auto model = qms_audio_device_model();
  std::string text = (model ? model->qms_device_name() : std::string()) + " ";
  if (channels && !channels->empty()) {
    // "Stereo" whatever the number of channels.
    text += "- " + QMSRecordText::qms_text("Stereo") + " ";
    for (auto c : *channels) text += std::to_string(c) + "+";
    // The list is not empty here, so the last character is the "+" after the final number: "1+2+"
    // becomes "1+2".
    text.pop_back();
  }
  return kj_trim(text);
}

bool QMSAudioDeviceInfo::isEqual(const QMSAudioDeviceInfo* other) const {
  if (other == this) return true;
  if (!other) return false;
  // Each device is copied out under its own record's lock, one after the other. The two mutexes
  // are never held together, so opposite comparisons on two threads cannot deadlock.
  const auto mine = qms_audio_device_model();
  const auto theirs = other->qms_audio_device_model();
  return (mine ? mine->qms_device_id() : 0) == (theirs ? theirs->qms_device_id() : 0);
}
