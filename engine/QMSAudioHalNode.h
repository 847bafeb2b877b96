#pragma once
// The hardware node: the graph's output unit bound to the device of the
// project's output choice. It sets the device, the rate the device opens at and
// its period, reads back what the device reports, routes the graph's channels
// onto the chosen device channels, and answers the output latency in frames.
//
// Called by the graph build on the engine queue; qms_samples_latency also on
// the main thread (Audio preferences). Device queries go to the audio layer
// directly, as a device object would; unit settings go to the output unit.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/records/QMSAudioNode.h"
#include "engine/records/QMSAudioResult.h"
#include "engine/records/QMSAudioStreamBasicDescription.h"

namespace audio {
class AudioServices;
struct SampleRateRange;
}
namespace units {
class OutputUnit;
}

class QMSAudioHalNode : public QMSAudioNode {
 public:
  QMSAudioHalNode(std::shared_ptr<const QMSAudioComponent> component, std::shared_ptr<units::OutputUnit> unit,
                  std::shared_ptr<audio::AudioServices> services, bool input = false);
  ~QMSAudioHalNode() override;

  std::shared_ptr<QMSAudioResult> qms_set_device_id(std::uint32_t id);
  // The unit's current device; the result's object is the id (std::uint32_t).
  std::shared_ptr<QMSAudioResult> qms_get_device_id();
  // Sets the device's rate: the asked-for one when the device takes it, else
  // the nearest one it takes. The result's object is the rate set (double),
  // which the graph must run at. -EINVAL for a device that lists no rate; the
  // channel count and the flag have no effect here.
  std::shared_ptr<QMSAudioResult> qms_set_sample_rate_channels_num_input(double rate, std::uint32_t channels,
                                                                         bool input);
  std::shared_ptr<QMSAudioResult> qms_set_buffersize(std::uint32_t frames);
  // No power saving is asked of ALSA devices: always a success.
  std::shared_ptr<QMSAudioResult> qms_set_audio_power_hint_to_none();
  std::shared_ptr<QMSAudioResult> qms_fill_info();
  std::shared_ptr<QMSAudioResult> qms_fill_info(std::uint32_t id);
  // Channel numbers counted from 1; the unit's channel i plays on device channel channels[i].
  std::shared_ptr<QMSAudioResult> qms_set_channel_mapping(const std::vector<std::int64_t>& channels);
  // The device's sample rates; the result's object is a std::vector<std::shared_ptr<QMSAudioValueRange>>.
  std::shared_ptr<QMSAudioResult> qms_available_nominal_sample_rate();
  // Of the device's rate ranges, the rate nearest to `rate` (0 when there is none).
  static double qms_nearest_rate(const std::vector<audio::SampleRateRange>& rates, double rate);
  // IO buffer, safety offset and latency of the device, in frames; 0 when unknown. Any thread.
  std::uint32_t qms_samples_latency() const;
  // The device's under-runs since the node was made. Any thread.
  std::uint64_t qms_underruns() const;

  std::uint32_t qms_device_id() const { return my_device_id; }
  std::uint32_t qms_safety_offset() const { return my_safety_offset; }
  std::uint32_t qms_latency() const { return my_latency; }
  std::uint32_t qms_buffer_size_frames() const { return my_buffer_size_frames; }
  const QMSAudioStreamBasicDescription& qms_stream_format() const { return my_stream_format; }
  bool qms_is_input() const { return my_is_input; }

  const std::shared_ptr<units::OutputUnit>& qms_output_unit() const { return unit_; }
  // Stops the output; the unit itself belongs to whoever made the node.
  void qms_clean();

  // How often and how long the rate and the buffer size are read back.
  static constexpr int kSettleReads = 100;
  static constexpr int kSettleMilliseconds = 100;

 private:
  const std::shared_ptr<units::OutputUnit> unit_;
  const std::shared_ptr<audio::AudioServices> services_;
  const bool my_is_input;
  std::uint32_t my_device_id = 0;
  std::uint32_t my_safety_offset = 0;
  std::uint32_t my_latency = 0;
  std::uint32_t my_buffer_size_frames = 0;
  QMSAudioStreamBasicDescription my_stream_format;
};
