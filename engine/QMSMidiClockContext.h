#pragma once
// What the MIDI clock needs of the system: the host clock and its time base,
// the output port and the time-stamped send, a repeating timer per sender, the
// present destinations, the stored clock list and the global event center.
// qms_system() is the real one (host clock, the MIDI toolkit's device manager,
// a timer thread at real-time priority); tests give their own.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/HostClock.h"
#include "platform/base/Value.h"
#include "platform/midi/MidiServices.h"
#include "platform/midikit/MidiEndpoint.h"

class WRLEventCenter;

class QMSMidiClockTimer {
 public:
  virtual ~QMSMidiClockTimer() = default;
  // A fire now, then one every `period` host ticks; fires whose time passed
  // while the timer was held up are dropped. A suspended timer stays suspended.
  virtual void arm(std::uint64_t period) = 0;
  // Synchronous: once it returns no fire runs until resume.
  virtual void suspend() = 0;
  // A fire now, then on the period.
  virtual void resume() = 0;
  // Synchronous and final.
  virtual void cancel() = 0;
};

class QMSMidiClockContext {
 public:
  virtual ~QMSMidiClockContext() = default;

  // The one real context of the run.
  static std::shared_ptr<QMSMidiClockContext> qms_system();
  // The present destinations of the MIDI toolkit's devices (device, entity,
  // endpoint order), and the one of them with this identity text. Main thread.
  static std::vector<std::shared_ptr<MidiDestinationEndpoint>> qms_present_destinations();
  static std::shared_ptr<MidiDestinationEndpoint> qms_present_destination_for_guid(const std::string& guid);
  // The system's timer: a thread of its own at real-time priority where the
  // system allows it.
  static std::unique_ptr<QMSMidiClockTimer> qms_system_timer(std::function<void()> fire);

  // Any thread.
  virtual std::uint64_t qms_host_time() = 0;
  virtual base::HostTimeBase qms_host_time_base() = 0;
  // The output port reference time-stamped sends go through (0 when none).
  virtual std::uint32_t qms_output_port() = 0;
  // Sends each packet at its stamp. Called on the sender's timer thread.
  virtual bool qms_send(const MidiDestinationEndpoint& destination, const midi::PacketList& packets) = 0;

  // Main thread.
  // A timer whose fires run `fire` on a thread of its own.
  virtual std::unique_ptr<QMSMidiClockTimer> qms_make_timer(std::function<void()> fire) = 0;
  // The present destination with this identity text, or null.
  virtual std::shared_ptr<MidiDestinationEndpoint> qms_destination_for_guid(const std::string& guid) = 0;
  // The stored clock list ("WL_ARR_PREF_MIDI_CLOCK_DEVICES"), null when absent.
  virtual base::Value qms_clock_list() = 0;
  // Where device changes are raised; null when there is none.
  virtual std::shared_ptr<WRLEventCenter> qms_global_center() = 0;

  // Where the last clock stream to a destination stopped: the stamp its next
  // clock would have had (0 for none). A new stream goes on from there, so a
  // restart neither sends a clock into a span the old stream already filled
  // nor leaves a gap. Any thread.
  std::uint64_t qms_continuation(const MidiDestinationEndpoint& destination) const;
  void qms_set_continuation(const MidiDestinationEndpoint& destination, std::uint64_t stamp);

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<int, std::int32_t>, std::uint64_t> continuations_;
};
