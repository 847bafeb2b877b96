#pragma once
// A stereo level bar fed by a mixer's metering: readings arrive on the
// metering thread, are stored whole (atomics) and hop to the main queue, which
// asks for a frame only when a bar changes by a device pixel. Dynamic. On
// release it leaves the mixer it is registered with.

#include <atomic>
#include <cmath>
#include <memory>

#include "engine/records/QMSAudioMixerNodeProtocol.h"
#include "ui/vector/TLNVGWidget.h"

class TLNVGMeter : public TLNVGWidget, public QMSAudioMixerNodeProtocol {
 public:
  explicit TLNVGMeter(QRectF frame = {});
  ~TLNVGMeter() override;

  // Mode 0 off, 1 output buses, 2 input buses.
  void qms_set_monitor_busNumber(unsigned mode, long bus);
  void setQms_registered_mixer(std::weak_ptr<QMSAudioMeterSource> mixer) { registered_ = std::move(mixer); }
  std::shared_ptr<QMSAudioMeterSource> qms_registered_mixer() const { return registered_.lock(); }

  // Any thread (the mixer's metering thread).
  void qms_metering_status(QMSAudioMixerNode* mixer, const QMSAudioMeterStatus& status) override;
  // Main thread: after a reading.
  void tl_meter_changed();

  double current_avg_left() const { return left_db_.load(std::memory_order_relaxed); }
  double current_avg_right() const { return right_db_.load(std::memory_order_relaxed); }
  double current_avg_left_norm() const { return left_.load(std::memory_order_relaxed); }
  double current_avg_right_norm() const { return right_.load(std::memory_order_relaxed); }
  // The channel's last reading was the mixer's fault reading (not a number).
  bool current_fault_left() const { return std::isnan(current_avg_left()); }
  bool current_fault_right() const { return std::isnan(current_avg_right()); }

  void drawInContext(NVGcontext* vg) override;

 private:
  // Device pixels per scene unit.
  double pixelScale() const;

  std::atomic<unsigned> mode_{0};
  std::atomic<long> bus_{0};
  std::atomic<double> left_db_{-INFINITY}, right_db_{-INFINITY};
  std::atomic<double> left_{0}, right_{0};
  long drawn_left_px_ = 0, drawn_right_px_ = 0;
  bool drawn_left_fault_ = false, drawn_right_fault_ = false;
  std::weak_ptr<QMSAudioMeterSource> registered_;
};
