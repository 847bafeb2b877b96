/*
 * The setters here push the device, rate, period and channel map to the output unit, after
 * checking what the device accepts through a separate output opened on it. Each answers with a
 * QMSAudioResult, where a nonzero status means failure. The rate, period and rate-list calls ask
 * about my_device_id, so qms_set_device_id or qms_fill_info has to come first; only the rate call
 * fills it in by itself. Latency and under-runs are read live from the unit, not from the fields
 * that qms_fill_info stores.
 */
#include "engine/QMSAudioHalNode.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "engine/records/QMSAudioValueRange.h"
#include "platform/audio/AudioServices.h"
#include "platform/units/OutputUnit.h"
#include "wrenlow/WRLLog.h"

namespace {

std::shared_ptr<QMSAudioResult> failed(std::int32_t status, const char* comment) {
  auto result = std::make_shared<QMSAudioResult>();
  result->setQms_status(status);
  if (comment) result->qms_add_error_comment(comment);
  return result;
}

// Reads `value` back until `settled` says so, as a device settling on a new
// setting would be waited for; at most kSettleReads reads.
void waitUntilSettled(const std::function<bool()>& settled) {
  // The condition is tested before each sleep, so a device already settled costs no wait. The
  // worst case is 100 sleeps of 100 ms, about 10 s on the calling thread, after which the callers
  // simply go on.
  for (int read = 0; read < QMSAudioHalNode::kSettleReads && !settled(); ++read)
    std::this_thread::sleep_for(std::chrono::milliseconds(QMSAudioHalNode::kSettleMilliseconds));
}

constexpr std::uint32_t kFormatLinearPCM = 0x6c70636d;  // 'lpcm'
// The three bits add up to 41. With non-interleaved data the byte counts describe a single
// channel, which is why qms_fill_info gives 4 bytes per frame whatever the channel count.
constexpr std::uint32_t kFormatFlagsFloatPackedNonInterleaved = 1u | 8u | 32u;

}  // namespace

QMSAudioHalNode::QMSAudioHalNode(std::shared_ptr<const QMSAudioComponent> component,
                                 std::shared_ptr<units::OutputUnit> unit,
                                 std::shared_ptr<audio::AudioServices> services, bool input)
    : QMSAudioNode(std::move(component)), unit_(std::move(unit)), services_(std::move(services)), my_is_input(input) {}

QMSAudioHalNode::~QMSAudioHalNode() = default;

namespace {
// What the device accepts, asked of the audio layer for that device.
int deviceCapabilities(audio::AudioServices& services, std::uint32_t id, audio::DeviceCapabilities* caps) {
  // The question goes to a temporary output, so the graph's own unit is not rebound by it. If the
  // device cannot be set, caps stays untouched and that status is returned.
  auto probe = services.createOutput();
  const int status = probe->setDevice(id);
  return status != 0 ? status : probe->capabilities(caps);
}
}  // namespace

std::shared_ptr<QMSAudioResult> QMSAudioHalNode::qms_set_device_id(std::uint32_t id) {
  // The unit must accept the device before my_device_id changes, so a refused id leaves the former
  // one in place for later queries.
  const std::int32_t status = unit_->setDeviceId(id);
  if (status != 0) return failed(status, nullptr);
  my_device_id = id;
  return std::make_shared<QMSAudioResult>();
}

std::shared_ptr<QMSAudioResult> QMSAudioHalNode::qms_get_device_id() {
  const std::uint32_t id = unit_->deviceId();
  // No device at all: neither a chosen one nor a system default.
  if (id == 0) return failed(-ENODEV, nullptr);
  auto result = std::make_shared<QMSAudioResult>();
  result->setQms_object(id);
  return result;
}

std::shared_ptr<QMSAudioResult> QMSAudioHalNode::qms_set_sample_rate_channels_num_input(double rate, std::uint32_t,
                                                                                        bool) {
  // A node that was never given a device takes over the unit's current one here; the call stores
  // that id in my_device_id, which the query below needs.
  if (my_device_id == 0) qms_fill_info();
  audio::DeviceCapabilities caps;
  if (const int status = deviceCapabilities(*services_, my_device_id, &caps))
    return failed(status, "qms_set_sample_rate_set hal");
  // A rate the device does not take gives way to the nearest one it does: the
  // graph must run at the rate the device plays, since nothing between them converts.
  rate = qms_nearest_rate(caps.sampleRates, rate);
  // An empty rate list makes the nearest rate 0, which ends here. Written as a negation, the test
  // also stops a NaN, for which every comparison is false.
  if (!(rate > 0)) return failed(-EINVAL, "qms_set_sample_rate_set hal");
  // Both sides of the unit get the same rate. Each format is read first and written back with only
  // the rate replaced, so its channel count survives.
  for (units::Scope scope : {units::Scope::Output, units::Scope::Input}) {
    units::StreamFormat format;
    unit_->streamFormat(scope, 0, &format);
    format.sampleRate = rate;
    if (const std::int32_t status = unit_->setStreamFormat(scope, 0, format))
      return failed(status, "qms_set_sample_rate_set hal");
  }
  waitUntilSettled([&] {
    units::StreamFormat format;
    return unit_->streamFormat(units::Scope::Output, 0, &format) == 0 && format.sampleRate == rate;
  });
  auto result = std::make_shared<QMSAudioResult>();
  result->setQms_object(rate);
  return result;
}

double QMSAudioHalNode::qms_nearest_rate(const std::vector<audio::SampleRateRange>& rates, double rate) {
  double best = 0;
  for (const auto& r : rates) {
    // Clamping gives the closest point of each range, so one entry can stand for a fixed rate or a
    // span. With 44100 to 44100 and 48000 to 96000, asking for 46050 gives 44100 and 48000, both
    // 1950 away, and the higher, 48000, wins. A best of 0 means no candidate yet.
    const double candidate = std::clamp(rate, r.minimum, r.maximum);
    const double distance = std::abs(candidate - rate), bestDistance = std::abs(best - rate);
    // Of two as near, the higher: it loses nothing of the graph's band.
    if (best == 0 || distance < bestDistance || (distance == bestDistance && candidate > best)) best = candidate;
  }
  return best;
}

std::shared_ptr<QMSAudioResult> QMSAudioHalNode::qms_set_buffersize(std::uint32_t frames) {
  // With a maximum of 4096, a request for 8192 becomes 4096; a maximum of 0 sets no limit. The
  // stored my_buffer_size_frames is not updated here, only by qms_fill_info.
  audio::DeviceCapabilities caps;
  if (const int status = deviceCapabilities(*services_, my_device_id, &caps))
    return failed(status, "qms_set_buffersize hal");
  // Only the maximum is applied: a smaller size is the device's to round up.
  if (caps.maxPeriodFrames > 0 && frames > caps.maxPeriodFrames) frames = caps.maxPeriodFrames;
  if (const std::int32_t status = unit_->setBufferFrames(frames)) return failed(status, "qms_set_buffersize hal");
  waitUntilSettled([&] { return unit_->bufferFrames() == frames; });
  return std::make_shared<QMSAudioResult>();
}

std::shared_ptr<QMSAudioResult> QMSAudioHalNode::qms_set_audio_power_hint_to_none() {
  return std::make_shared<QMSAudioResult>();
}

std::shared_ptr<QMSAudioResult> QMSAudioHalNode::qms_fill_info() {
  auto current = qms_get_device_id();
  if (current->qms_status() != 0) return current;
  // The cast must name exactly the type qms_get_device_id stored, since std::any_cast throws on
  // any other, even another integer type.
  return qms_fill_info(std::any_cast<std::uint32_t>(current->qms_object()));
}

std::shared_ptr<QMSAudioResult> QMSAudioHalNode::qms_fill_info(std::uint32_t id) {
  my_device_id = id;
  audio::DeviceCapabilities caps;
  // A device that is gone fails at its first property.
  if (const int status = deviceCapabilities(*services_, id, &caps))
    return failed(status, "qms_fill_info kAudioDevicePropertySafetyOffset");
  // The capabilities above belong to id, but latency and format come from the unit, so the two
  // describe the same device only when the unit is already bound to id.
  const units::OutputLatencyFrames latency = unit_->latency();
  my_safety_offset = latency.safetyOffsetFrames;
  my_latency = latency.latencyFrames;
  my_buffer_size_frames = latency.bufferFrames;
  units::StreamFormat format;
  if (const std::int32_t status = unit_->streamFormat(units::Scope::Output, 0, &format))
    return failed(status, "qms_fill_info kAudioDevicePropertyStreamFormat");
  my_stream_format = QMSAudioStreamBasicDescription{
      format.sampleRate, kFormatLinearPCM, kFormatFlagsFloatPackedNonInterleaved, 4, 1, 4, caps.outputChannels, 32, 0};
  return std::make_shared<QMSAudioResult>();
}

std::shared_ptr<QMSAudioResult> QMSAudioHalNode::qms_set_channel_mapping(const std::vector<std::int64_t>& channels) {
  audio::DeviceCapabilities caps;
  if (const int status = deviceCapabilities(*services_, unit_->deviceId(), &caps)) return failed(status, nullptr);
  // One entry per device channel: the unit channel it plays, or -1.
  const auto n = static_cast<std::int64_t>(caps.outputChannels);
  // Channels {3, 4} on a four-channel device give {-1, -1, 0, 1}. Numbers outside 1 to n are
  // dropped, and a device channel named twice goes to the later entry.
  std::vector<std::int32_t> deviceMap(caps.outputChannels, -1);
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const std::int64_t c = channels[i];
    if (c >= 1 && c <= n) deviceMap[c - 1] = static_cast<std::int32_t>(i);
  }
  // The unit keeps the same routing the other way round: per unit channel, its device channel.
  units::StreamFormat input;
  unit_->streamFormat(units::Scope::Input, 0, &input);
  // Continuing that example, a two-channel unit ends up with {2, 3}, now counted from 0. Unit
  // channels without a target stay at -1.
  std::vector<std::int32_t> unitMap(input.channels, -1);
  for (std::int32_t c = 0; c < static_cast<std::int32_t>(deviceMap.size()); ++c) {
    const std::int32_t i = deviceMap[c];
    if (i >= 0 && i < static_cast<std::int32_t>(unitMap.size()) && unitMap[i] < 0) unitMap[i] = c;
  }
  const std::int32_t status = unit_->setChannelMap(unitMap);
  if (status == units::status::kPropertyNotWritable) {
    // This refusal is told apart from the others: it carries a described error instead of the raw
    // status.
    auto result = std::make_shared<QMSAudioResult>();
    result->setQms_error(WRLLog::shared().wl_error_desc(4, "Channel Mapping not writable"));
    return result;
  }
  // A refused write is a failure: the device would otherwise play on channels nobody chose.
  if (status != 0) return failed(status, "qms_set_channel_mapping");
  return std::make_shared<QMSAudioResult>();
}

std::shared_ptr<QMSAudioResult> QMSAudioHalNode::qms_available_nominal_sample_rate() {
  audio::DeviceCapabilities caps;
  if (const int status = deviceCapabilities(*services_, my_device_id, &caps))
    return failed(status, "qms_available_nominal_sample_rate");
  std::vector<std::shared_ptr<QMSAudioValueRange>> ranges;
  for (const auto& r : caps.sampleRates) ranges.push_back(std::make_shared<QMSAudioValueRange>(r.minimum, r.maximum));
  auto result = std::make_shared<QMSAudioResult>();
  result->setQms_object(ranges);
  return result;
}

std::uint32_t QMSAudioHalNode::qms_samples_latency() const {
  // Without a device there is nothing to add up, so the error is logged and 0 returned. Otherwise
  // 512 buffer, 64 safety and 32 latency frames would give 608.
  if (unit_->deviceId() == 0) {
    QMSAudioResult::qms_printErrorMessage_withStatus("qms_samples_latency", -ENODEV);
    return 0;
  }
  const units::OutputLatencyFrames l = unit_->latency();
  WRLLog::shared().Log_varlog(5, "qms_samples_latency %d IOBufferSize:%u SafetyOffset:%u Latency:%u", my_is_input ? 1 : 0,
                              l.bufferFrames, l.safetyOffsetFrames, l.latencyFrames);
  return l.bufferFrames + l.safetyOffsetFrames + l.latencyFrames;
}

std::uint64_t QMSAudioHalNode::qms_underruns() const { return unit_ ? unit_->underruns() : 0; }

void QMSAudioHalNode::qms_clean() {
  if (unit_) unit_->stopOutput();
}
