#pragma once
// MIDI timing clock at the project tempo to every destination flagged in the
// clock list ("WL_ARR_PREF_MIDI_CLOCK_DEVICES"), one sender per destination.
// The coordinator makes one at each MIDI set-up; releasing it stops all its
// senders. Each restart binds the stored entries to the present destinations
// by identity text, so the stored list works from start-up on; the generator
// restarts when the list is stored and after every change of the MIDI devices.
//
// Main thread, except qms_restart (any thread: it hops to the main queue).

#include <atomic>
#include <memory>
#include <vector>

#include "engine/QMSMidiClockContext.h"
#include "engine/QMSMidiClockEndPoint.h"
#include "engine/records/QMSMIDIDeviceInfo.h"
#include "engine/records/QMSObject.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Value.h"

class QMSMidiClockGenerator : public QMSObject, public std::enable_shared_from_this<QMSMidiClockGenerator> {
 public:
  // A generator with the tempo and no sender yet; it follows the clock list
  // and the device changes from now on. Without a context, the system's.
  static std::shared_ptr<QMSMidiClockGenerator> init_bpm(float bpm,
                                                         std::shared_ptr<QMSMidiClockContext> context = nullptr);
  ~QMSMidiClockGenerator() override;

  // Stops every sender and adds one for each flagged entry of the clock list
  // that a present destination binds, asynchronously on the main queue.
  // Requests made before it runs are served by one restart.
  void qms_restart();
  // Stops every sender and drops them.
  void qms_stop();
  void qms_set_clock_bpm(float bpm);
  // A started sender for the destination, unless it is none or already has one.
  void qms_add_destination(const std::shared_ptr<MidiDestinationEndpoint>& destination);
  // The handler of the clock-list notification: a restart.
  void NOTY_WL_ARR_PREF_MIDI_CLOCK_DEVICES();

  double qms_bpm() const { return my_bpm; }
  const std::vector<std::unique_ptr<QMSMidiClockEndPoint>>& qms_endpoints() const { return my_endpoints; }

  // The clock list as records (entries that are no dictionary are skipped),
  // and back. Any thread.
  static std::vector<std::shared_ptr<QMSMIDIDeviceInfo>> qms_clock_list_records(const base::Value& list);
  static base::Value qms_clock_list_value(const std::vector<std::shared_ptr<QMSMIDIDeviceInfo>>& records);

  // Use init_bpm.
  QMSMidiClockGenerator(float bpm, std::shared_ptr<QMSMidiClockContext> context);

 private:
  void qmi_listen();
  void qmi_restart_now();

  double my_bpm = 0;
  std::vector<std::unique_ptr<QMSMidiClockEndPoint>> my_endpoints;
  std::shared_ptr<QMSMidiClockContext> my_context;
  std::atomic<bool> my_restart_pending{false};
  base::NotificationCenter::Token my_observer = 0;
  std::shared_ptr<WRLEventCenter> my_global;
  // The identity the global center holds weakly.
  std::shared_ptr<int> my_listener = std::make_shared<int>(0);
};
