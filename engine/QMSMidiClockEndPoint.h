#pragma once
// One destination's MIDI timing clock: 0xF8 only, 24 a quarter note, sent four
// at a time ahead of their host-time stamps from a repeating timer whose
// period is the four clocks' span. Stamps run on from the start in steps of
// nTicks; a stall of a whole period or more re-bases them on the present
// instead of sending the missed clocks at once.
//
// Main thread, except the fire step, which runs on the timer's thread and
// shares nTicks, bTicks and clockTimeStamp through atomics. Releasing a sender
// cancels its timer synchronously: no fire outlives it.

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/QMSMidiClockContext.h"
#include "engine/records/QMSObject.h"
#include "platform/midi/MidiServices.h"
#include "platform/midikit/MidiEndpoint.h"

class QMSMidiClockEndPoint : public QMSObject {
 public:
  static constexpr std::uint8_t kTimingClock = 0xF8;

  QMSMidiClockEndPoint(std::shared_ptr<MidiDestinationEndpoint> destination, double bpm,
                       std::shared_ptr<QMSMidiClockContext> context);
  ~QMSMidiClockEndPoint() override;
  QMSMidiClockEndPoint(const QMSMidiClockEndPoint&) = delete;
  QMSMidiClockEndPoint& operator=(const QMSMidiClockEndPoint&) = delete;

  const std::shared_ptr<MidiDestinationEndpoint>& qms_endpoint() const { return my_ep; }

  // The periods of the tempo: nTicks a multiple of 100 host ticks, bTicks four of them.
  void calculate_temo();
  // Starts (or resumes) sending; nothing without a usable tempo, port or destination.
  void qms_start();
  void qms_start_timer();
  // Suspends sending; qms_start resumes.
  void qms_stop();
  // A tempo not above 0 stops the clock until a usable one comes.
  void qms_set_bpm(float bpm);

  // Same object, or destinations of the same kind and unique id.
  bool isEqual(const QMSMidiClockEndPoint& other) const;

  bool qms_started() const { return my_started; }
  double qms_bpm() const { return my_bpm; }
  std::uint64_t qms_n_ticks() const { return nTicks.load(); }
  std::uint64_t qms_b_ticks() const { return bTicks.load(); }
  std::uint64_t qms_ticks_per_second() const { return ticks_per_second; }
  std::uint64_t qms_clock_time_stamp() const { return clockTimeStamp.load(); }

  // One fire of the timer (its thread).
  void qmi_fire();

 private:
  bool qmi_usable() const;

  const std::int32_t my_listSize = 4;
  bool my_started = false;
  std::uint32_t my_outPort = 0;
  double my_bpm = 0;
  std::atomic<std::uint64_t> nTicks{0};
  std::atomic<std::uint64_t> bTicks{0};
  std::uint64_t ticks_per_second = 0;
  std::atomic<std::uint64_t> clockTimeStamp{0};
  std::shared_ptr<MidiDestinationEndpoint> my_ep;
  std::shared_ptr<QMSMidiClockContext> my_context;
  // The four packets, made once so a fire does not allocate; only the fire step touches them.
  midi::PacketList my_packets;
  // Declared last: destroyed (and so cancelled) before anything its fires read.
  std::unique_ptr<QMSMidiClockTimer> my_timer;
};
