#include "engine/QMSMidiClockEndPoint.h"

#include <cmath>

QMSMidiClockEndPoint::QMSMidiClockEndPoint(std::shared_ptr<MidiDestinationEndpoint> destination, double bpm,
                                           std::shared_ptr<QMSMidiClockContext> context)
    : my_bpm(bpm), my_ep(std::move(destination)), my_context(std::move(context)) {
  my_outPort = my_context->qms_output_port();
  const base::HostTimeBase base = my_context->qms_host_time_base();
  // Denominator times 10^9 first, then the division, all in 64-bit integers.
  ticks_per_second = base.numerator ? 1000000000ull * base.denominator / base.numerator : 0;
  my_packets.assign(static_cast<std::size_t>(my_listSize), midi::Packet{0, {kTimingClock}});
}

QMSMidiClockEndPoint::~QMSMidiClockEndPoint() {
  qms_stop();
  if (my_timer) my_timer->cancel();
  my_timer.reset();
}

bool QMSMidiClockEndPoint::isEqual(const QMSMidiClockEndPoint& other) const {
  if (this == &other) return true;
  return my_ep && other.my_ep && my_ep->isEqual(*other.my_ep);
}

void QMSMidiClockEndPoint::calculate_temo() {
  const double clocksPerSecond = my_bpm * 24 / 60;
  const double x = clocksPerSecond > 0 ? static_cast<double>(ticks_per_second) / clocksPerSecond : 0;
  // A tempo so high that a clock is shorter than 100 ticks gives 0: unusable.
  const std::uint64_t ticks = std::isfinite(x) && x >= 1 ? static_cast<std::uint64_t>(x) : 0;
  const std::uint64_t n = ticks / 100 * 100;
  nTicks.store(n);
  bTicks.store(static_cast<std::uint64_t>(my_listSize) * n);
}

bool QMSMidiClockEndPoint::qmi_usable() const { return my_bpm > 0 && nTicks.load() > 0; }

void QMSMidiClockEndPoint::qms_start() {
  if (!(my_bpm > 0) || my_outPort == 0 || !my_ep) return;
  if (!my_timer) {
    qms_start_timer();
    return;
  }
  if (my_started) return;
  calculate_temo();
  if (!qmi_usable()) return;
  my_timer->resume();
  my_started = true;
}

void QMSMidiClockEndPoint::qms_start_timer() {
  calculate_temo();
  if (!qmi_usable()) return;
  // A stream to this destination that stopped a moment ago (a restart, a new
  // set-up) goes on where it was; the fire step re-bases one that stopped a
  // period or more ago.
  const std::uint64_t continuation = my_context->qms_continuation(*my_ep);
  clockTimeStamp.store(continuation ? continuation : my_context->qms_host_time());
  my_timer = my_context->qms_make_timer([this] { qmi_fire(); });
  my_timer->arm(bTicks.load());
  my_started = true;
}

void QMSMidiClockEndPoint::qms_stop() {
  if (!my_started || !my_timer) return;
  my_timer->suspend();
  my_started = false;
  // The timer is quiet now: the stamp read here is the stream's last word.
  my_context->qms_set_continuation(*my_ep, clockTimeStamp.load());
}

void QMSMidiClockEndPoint::qms_set_bpm(float bpm) {
  my_bpm = bpm;
  if (!(my_bpm > 0)) {
    qms_stop();
    return;
  }
  calculate_temo();
  if (!qmi_usable()) {
    qms_stop();
    return;
  }
  if (my_timer) my_timer->arm(bTicks.load());
  // A sender that waited for a usable tempo starts now.
  qms_start();
}

void QMSMidiClockEndPoint::qmi_fire() {
  const std::uint64_t now = my_context->qms_host_time();
  const std::uint64_t n = nTicks.load();
  const std::uint64_t b = bTicks.load();
  std::uint64_t stamp = clockTimeStamp.load();
  // A whole period is already queued.
  if (stamp >= now + b) return;
  // A stall of a whole period or more: the missed clocks are dropped and the
  // stream goes on from now, or every later fire would send past-due clocks at
  // once for the rest of the run.
  if (now >= stamp && now - stamp >= b) stamp = now;
  for (auto& packet : my_packets) {
    packet.timeStamp = stamp;
    stamp += n;
  }
  clockTimeStamp.store(stamp);
  my_context->qms_send(*my_ep, my_packets);
}
