#pragma once
// A project's choice for its audio input or output: a device record and the
// chosen channel numbers (counted from 1). A choice fills only the list of its
// own direction; the other stays absent. Every accessor may be called from any
// thread (the graph build reads the output choice on the engine queue).
// Threads: the one rule for records, in QMSObject.h.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/records/QMSAudioDeviceModel.h"
#include "engine/records/QMSObject.h"

class QMSAudioDeviceInfo : public QMSObject {
 public:
  using Channels = std::vector<std::int64_t>;

  const WRLSchema& wl_schema() const override;

  std::shared_ptr<QMSAudioDeviceModel> qms_audio_device_model() const;
  void setQms_audio_device_model(std::shared_ptr<QMSAudioDeviceModel> model);
  std::optional<Channels> qms_input_channels() const;
  void setQms_input_channels(std::optional<Channels> channels);
  std::optional<Channels> qms_output_channels() const;
  void setQms_output_channels(std::optional<Channels> channels);

  // Display texts: "Speakers", "Speakers - Stereo 1+2", "Speakers - Stereo 3".
  std::string qms_audio_input_name() const;
  std::string qms_audio_output_name() const;
  std::string qmd_audio_hal_name(const std::optional<Channels>& channels) const;

  // Choices are equal when their devices' ids are equal (an absent device reads
  // as id 0); channels and names are not compared.
  bool isEqual(const QMSAudioDeviceInfo* other) const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<QMSAudioDeviceModel> my_model;
  std::optional<Channels> my_input_channels;
  std::optional<Channels> my_output_channels;
};
