/*
 * Turns metering readings into two horizontal bars. Levels and their 0-to-1 lengths go into
 * atomics on the calling thread; a queued call then compares the bars in device pixels with those
 * last drawn and asks for a frame if they differ. The draw records what it showed, whatever caused
 * it, for the next comparison.
 */
#include "ui/vector/TLNVGMeter.h"

#include <algorithm>
#include <cmath>

#include "platform/base/MainQueue.h"
#include "ui/vector/TLNVGHost.h"

namespace {
// Above 0 dB the bar is full. A level that is not a number is the mixer's
// fault reading (samples that were not finite): a full bar in the fault
// colour, never an empty one that would pass for silence.
double displayLevel(double db) {
  return std::isnan(db) ? 1.0 : std::min(QMSAudioMeterStatus::qms_normalized(db), 1.0);
}
}  // namespace

TLNVGMeter::TLNVGMeter(QRectF frame) : TLNVGWidget(frame) { setTl_dynamic(true); }

TLNVGMeter::~TLNVGMeter() {
  // The mixer was given a plain pointer to this meter, so it has to drop it here; a mixer already
  // gone needs no call.
  if (auto mixer = registered_.lock()) mixer->qms_unregister_delegate(this);
}

void TLNVGMeter::qms_set_monitor_busNumber(unsigned mode, long bus) {
  mode_.store(mode, std::memory_order_relaxed);
  bus_.store(bus, std::memory_order_relaxed);
}

void TLNVGMeter::qms_metering_status(QMSAudioMixerNode*, const QMSAudioMeterStatus& status) {
  const unsigned mode = mode_.load(std::memory_order_relaxed);
  if (mode == 0 || status.qms_channels != 2) return;
  const QMSAudioMeterStatus::Levels* levels = nullptr;
  if (mode == 2) {
    levels = &status.qms_post_average_power_input;
  } else if (mode == 1) {
    levels = &status.qms_post_average_power_output;
  }
  const long bus = bus_.load(std::memory_order_relaxed);
  // A bus or channel the reading doesn't cover keeps its last level. The sign is tested before the
  // cast, which would make -1 a huge index.
  if (levels && bus >= 0) {
    const auto b = static_cast<std::size_t>(bus);
    if (levels->size() > 0 && b < (*levels)[0].size()) left_db_.store((*levels)[0][b], std::memory_order_relaxed);
    if (levels->size() > 1 && b < (*levels)[1].size()) right_db_.store((*levels)[1][b], std::memory_order_relaxed);
  }
  left_.store(displayLevel(left_db_.load(std::memory_order_relaxed)), std::memory_order_relaxed);
  right_.store(displayLevel(right_db_.load(std::memory_order_relaxed)), std::memory_order_relaxed);
  // Held weakly, so the meter can be released while a call is queued; that call then does nothing.
  std::weak_ptr<TLNVGWidget> weak = weak_from_this();
  base::MainQueue::shared().async([weak] {
    if (auto widget = weak.lock()) static_cast<TLNVGMeter*>(widget.get())->tl_meter_changed();
  });
}

double TLNVGMeter::pixelScale() const {
  TLNVGHost* host = tl_host();
  const double backing = host && host->tl_has_window() ? host->tl_backing_scale() : 2.0;
  return backing * (host ? host->uiScale() : 1.0);
}

void TLNVGMeter::tl_meter_changed() {
  const double s = pixelScale(), w = frame().width();
  // At width 50 and scale 2, levels 0.501 and 0.504 both round to 50 pixels and need no frame;
  // 0.506 rounds to 51.
  const long left = std::lround(w * current_avg_left_norm() * s);
  const long right = std::lround(s * current_avg_right_norm() * w);
  // The fault flags count too: a level capped at full and a fault have equal lengths and differ
  // only in colour.
  if (left == drawn_left_px_ && right == drawn_right_px_ && current_fault_left() == drawn_left_fault_ &&
      current_fault_right() == drawn_right_fault_)
    return;
  setNeedsDisplay();
}

void TLNVGMeter::drawInContext(NVGcontext* vg) {
  const double s = pixelScale(), w = frame().width(), h = frame().height();
  const double L = w * current_avg_left_norm(), R = w * current_avg_right_norm();
  drawn_left_px_ = std::lround(s * L);
  drawn_right_px_ = std::lround(s * R);
  drawn_left_fault_ = current_fault_left();
  drawn_right_fault_ = current_fault_right();
  auto bar = [&](double length, bool fault, double y, double height) {
    if (!(length > 0)) return;
    nvgFillColor(vg, fault ? nvgRGBAf(1, 0.15f, 0.1f, 1) : nvgRGBAf(1, 1, 1, 1));
    nvgBeginPath(vg);
    nvgRect(vg, 0, float(y), float(length), float(height));
    nvgFill(vg);
  };
  bar(L, drawn_left_fault_, 0, h * 0.5);
  // At height 11 the left bar fills 0 to 5.5 and the right 6.5 to 11, a gap of 1.
  bar(R, drawn_right_fault_, h * 0.5 + 1, h * 0.5 - 1);
}
