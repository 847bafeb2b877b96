#pragma once
// A mixer of the graph as a node: bus counts and volumes, level metering, and
// the meter timer that reads the levels about 60 times a second while the
// graph runs and hands each reading to the registered meter delegates.
//
// The timer holds the node and its unit weakly: a tick after the node or the
// unit is gone reads nothing. Stopping (and releasing the node) cancels the
// timer synchronously, so no tick runs afterwards. Delegates are held weakly
// and called on the timer's background thread without the node's lock.

#include <memory>
#include <mutex>
#include <vector>

#include "engine/records/QMSAudioMixerNodeProtocol.h"
#include "engine/records/QMSAudioNode.h"
#include "platform/base/DispatchTimer.h"
#include "platform/units/MixerUnit.h"

class QMSAudioMixerNode : public QMSAudioNode, public std::enable_shared_from_this<QMSAudioMixerNode> {
 public:
  static constexpr std::chrono::nanoseconds kMeterInterval{16'666'668};

  explicit QMSAudioMixerNode(std::shared_ptr<units::MixerUnit> unit);
  ~QMSAudioMixerNode() override;

  std::int32_t qms_setInputVolume_busNumber(float volume, std::uint32_t bus);
  std::int32_t qms_setOutputVolume_busNumber(float volume, std::uint32_t bus);
  // -1 when the unit cannot be read (logged).
  float qms_getInputVolume(std::uint32_t bus) const;
  float qms_getOutputVolume(std::uint32_t bus) const;
  std::int32_t qms_setMetering(bool on);
  std::int32_t qms_setInputBuses(std::uint32_t count);
  std::int64_t qms_getInputBuses() const;
  std::int64_t qms_getOutputBuses() const;

  void qms_register_delegate(const std::shared_ptr<QMSAudioMixerNodeProtocol>& delegate);
  void qms_unregister_delegate(const std::shared_ptr<QMSAudioMixerNodeProtocol>& delegate);
  std::vector<std::shared_ptr<QMSAudioMixerNodeProtocol>> qms_delegates() const;

  // Main thread. Starting twice keeps one timer.
  void qms_start_metering();
  void qms_stop_metering();
  bool qms_is_metering() const;

  // One tick, as the timer runs it (tests call it directly).
  void qmi_tick(std::int64_t channels, std::int64_t inputBuses, std::int64_t outputBuses);

 private:
  std::weak_ptr<units::MixerUnit> unit_;
  mutable std::recursive_mutex lock_;
  std::vector<std::weak_ptr<QMSAudioMixerNodeProtocol>> my_delegates;
  std::shared_ptr<base::DispatchTimer> my_master_monitor;
};
