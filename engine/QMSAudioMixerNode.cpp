/*
 * Passes volume, bus and metering calls on to a mixer unit held weakly, answering kUninitialized
 * from the setters once it is gone, and feeds level readings to delegates. Starting the metering
 * reads the channel and bus counts once and hands them to a repeating timer; each tick takes
 * strong references to the living delegates, reads the meters channel by channel and bus by bus,
 * then calls the delegates. lock_ guards only the delegate list and the timer pointer, and it is
 * let go before the timer is cancelled or a delegate is called.
 */
#include "engine/QMSAudioMixerNode.h"

#include <cmath>

#include "engine/records/QMSAudioResult.h"
#include "platform/base/GlobalQueue.h"
#include "platform/base/MainQueue.h"
#include "wrenlow/WRLLog.h"
#include "wrenlow/WRLUtility.h"

using units::MixerUnit;
using units::Scope;


// Only a weak reference is kept, so the owner of the unit has to keep it alive.
QMSAudioMixerNode::QMSAudioMixerNode(std::shared_ptr<MixerUnit> unit) : unit_(unit) {}

QMSAudioMixerNode::~QMSAudioMixerNode() {
  qms_stop_metering();
  std::lock_guard lock(lock_);
  my_delegates.clear();
}

std::int32_t QMSAudioMixerNode::qms_setInputVolume_busNumber(float volume, std::uint32_t bus) {
  auto unit = unit_.lock();
  return unit ? unit->setParameter(MixerUnit::kVolume, Scope::Input, bus, volume) : units::status::kUninitialized;
}

std::int32_t QMSAudioMixerNode::qms_setOutputVolume_busNumber(float volume, std::uint32_t bus) {
  auto unit = unit_.lock();
  return unit ? unit->setParameter(MixerUnit::kVolume, Scope::Output, bus, volume) : units::status::kUninitialized;
}

namespace {
// -1 covers both a unit that is gone and a failed read; the message names the calling method in
// the log.
float readVolume(const std::shared_ptr<MixerUnit>& unit, Scope scope, std::uint32_t bus, const char* message) {
  float value = -1;
  const std::int32_t s = unit ? unit->parameter(MixerUnit::kVolume, scope, bus, &value) : units::status::kUninitialized;
  return QMSAudioResult::qms_printErrorMessage_withStatus(message, s) ? -1.0f : value;
}
}  // namespace

float QMSAudioMixerNode::qms_getInputVolume(std::uint32_t bus) const {
  return readVolume(unit_.lock(), Scope::Input, bus, "qms_getInputVolume");
}
float QMSAudioMixerNode::qms_getOutputVolume(std::uint32_t bus) const {
  return readVolume(unit_.lock(), Scope::Output, bus, "qms_getOutputVolume");
}

std::int32_t QMSAudioMixerNode::qms_setMetering(bool on) {
  auto unit = unit_.lock();
  return unit ? unit->setMeteringMode(on) : units::status::kUninitialized;
}

std::int32_t QMSAudioMixerNode::qms_setInputBuses(std::uint32_t count) {
  auto unit = unit_.lock();
  return unit ? unit->setElementCount(Scope::Input, count) : units::status::kUninitialized;
}

namespace {
std::int64_t busCount(const std::shared_ptr<MixerUnit>& unit, Scope scope, const char* message) {
  std::uint32_t count = 0;
  const std::int32_t s = unit ? unit->elementCount(scope, &count) : units::status::kUninitialized;
  return QMSAudioResult::qms_printErrorMessage_withStatus(message, s) ? -1 : count;
}
}  // namespace

std::int64_t QMSAudioMixerNode::qms_getInputBuses() const { return busCount(unit_.lock(), Scope::Input, "qms_getInputBuses"); }
std::int64_t QMSAudioMixerNode::qms_getOutputBuses() const {
  return busCount(unit_.lock(), Scope::Output, "qms_getOutputBuses");
}

// Adding a delegate twice leaves one entry, so it is called once per tick. Expired entries are
// swept here and on unregistering, which keeps the list from growing with dead ones.
void QMSAudioMixerNode::qms_register_delegate(const std::shared_ptr<QMSAudioMixerNodeProtocol>& delegate) {
  if (!delegate) return;
  std::lock_guard lock(lock_);
  std::erase_if(my_delegates, [](const auto& w) { return w.expired(); });
  for (const auto& w : my_delegates)
    if (w.lock() == delegate) return;
  my_delegates.push_back(delegate);
}

void QMSAudioMixerNode::qms_unregister_delegate(const std::shared_ptr<QMSAudioMixerNodeProtocol>& delegate) {
  if (!delegate) return;
  std::lock_guard lock(lock_);
  std::erase_if(my_delegates, [&](const auto& w) { return w.expired() || w.lock() == delegate; });
}

// Locking each entry keeps the delegates alive while the caller uses them without the lock. A
// delegate unregistered during a tick may still get that tick's reading, as the tick works on this
// copy.
std::vector<std::shared_ptr<QMSAudioMixerNodeProtocol>> QMSAudioMixerNode::qms_delegates() const {
  std::lock_guard lock(lock_);
  std::vector<std::shared_ptr<QMSAudioMixerNodeProtocol>> out;
  for (const auto& w : my_delegates)
    if (auto d = w.lock()) out.push_back(std::move(d));
  return out;
}

// The check and the store at the end take the lock separately, which is why starts belong on one
// thread.
void QMSAudioMixerNode::qms_start_metering() {
  if (qms_is_metering()) return;
  // Read once and fixed for the timer's life: after a change in the number of buses, stop and
  // start to have them metered.
  const std::int64_t inputs = qms_getInputBuses(), outputs = qms_getOutputBuses();
  std::int64_t channels = 2;
  units::StreamFormat format;
  auto unit = unit_.lock();
  if (!unit || unit->streamFormat(Scope::Output, 0, &format) != 0) WRLLog::shared().Log_varlog(2, "Cannot start metering");
  else channels = format.channels;
  // Weak: the timer never keeps a released node (or its torn-down unit) alive.
  std::weak_ptr<QMSAudioMixerNode> weak = weak_from_this();
  auto timer = kj_createDispatchTimer_leeway_queue_block(kMeterInterval, std::chrono::seconds(1),
                                                        base::globalQueue(base::Priority::Background), [=] {
                                                          if (auto node = weak.lock()) node->qmi_tick(channels, inputs, outputs);
                                                        });
  std::lock_guard lock(lock_);
  my_master_monitor = std::move(timer);
}

void QMSAudioMixerNode::qms_stop_metering() {
  std::shared_ptr<base::DispatchTimer> timer;
  {
    // Moved out under the lock but cancelled after it: cancelling waits for a running tick, which
    // takes lock_ in qms_delegates on its own thread, so holding it here could block both. The
    // moved-from pointer is null, so a second stop does nothing.
    std::lock_guard lock(lock_);
    timer = std::move(my_master_monitor);
  }
  if (timer) kj_cancelTimer(timer);
}

bool QMSAudioMixerNode::qms_is_metering() const {
  std::lock_guard lock(lock_);
  return my_master_monitor != nullptr;
}

void QMSAudioMixerNode::qmi_tick(std::int64_t channels, std::int64_t inputBuses, std::int64_t outputBuses) {
  // Without delegates no parameter is read.
  auto delegates = qms_delegates();
  if (delegates.empty()) return;
  auto unit = unit_.lock();
  if (!unit) return;
  QMSAudioMeterStatus s;
  s.qms_channels = channels;
  s.qms_input_buses = inputBuses;
  s.qms_output_buses = outputBuses;
  auto read = [&](std::uint32_t id, Scope scope, std::int64_t bus, const char* message) {
    float v = MixerUnit::kSilenceDb;
    const std::int32_t status = unit->parameter(id, scope, static_cast<std::uint32_t>(bus), &v);
    // A failed read counts as silence.
    return QMSAudioResult::qms_printErrorMessage_withStatus(message, status) ? double(MixerUnit::kSilenceDb) : double(v);
  };
  for (std::int64_t c = 0; c < channels; ++c) {
    // The parameter ids run on by channel: channel 1 is read at kPostAveragePower + 1.
    const auto ch = static_cast<std::uint32_t>(c);
    std::vector<double> outAvg, outPeak, preAvg, prePeak, postAvg, postPeak;
    for (std::int64_t b = 0; b < outputBuses; ++b) {
      outAvg.push_back(read(MixerUnit::kPostAveragePower + ch, Scope::Output, b, "kMultiChannelMixerParam_PostAveragePower Output"));
      outPeak.push_back(read(MixerUnit::kPostPeakHoldLevel + ch, Scope::Output, b, "kMultiChannelMixerParam_PostPeakHoldLevel Output"));
    }
    for (std::int64_t b = 0; b < inputBuses; ++b) {
      preAvg.push_back(read(MixerUnit::kPreAveragePower + ch, Scope::Input, b, "kMultiChannelMixerParam_PreAveragePower Input"));
      prePeak.push_back(read(MixerUnit::kPrePeakHoldLevel + ch, Scope::Input, b, "kMultiChannelMixerParam_PrePeakHoldLevel Input"));
      postAvg.push_back(read(MixerUnit::kPostAveragePower + ch, Scope::Input, b, "kMultiChannelMixerParam_PostAveragePower Input"));
      postPeak.push_back(read(MixerUnit::kPostPeakHoldLevel + ch, Scope::Input, b, "kMultiChannelMixerParam_PostPeakHoldLevel Input"));
    }
    // Each push adds one channel's row, so the lists are indexed by channel, then bus: with 2
    // channels and 3 input buses, qms_pre_average_power_input[1][2] is the second channel of the
    // third bus.
    s.qms_post_average_power_output.push_back(std::move(outAvg));
    s.qms_post_peakhold_level_output.push_back(std::move(outPeak));
    s.qms_pre_average_power_input.push_back(std::move(preAvg));
    s.qms_pre_peakhold_level_input.push_back(std::move(prePeak));
    s.qms_post_average_power_input.push_back(std::move(postAvg));
    s.qms_post_peakhold_level_input.push_back(std::move(postPeak));
  }
  for (const auto& d : delegates) d->qms_metering_status(this, s);
  // A delegate whose last owner let go during the tick is released on the main thread.
  base::MainQueue::shared().async([delegates = std::move(delegates)] {});
}
