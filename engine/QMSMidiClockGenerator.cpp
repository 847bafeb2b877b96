/*
 * Keeps a set of clock senders in step with the stored clock list and the MIDI devices present.
 * Both kinds of change end in qms_restart, which folds a burst of requests into one task on the
 * main queue; there qmi_restart_now drops the old senders, reads the list again and binds each
 * flagged entry to its destination. The senders share the generator's tempo and context.
 */
#include "engine/QMSMidiClockGenerator.h"

#include "engine/core/QMSConst.h"
#include "engine/core/QMSPreference.h"
#include "platform/base/MainQueue.h"
#include "wrenlow/WRLEventCenter.h"

std::shared_ptr<QMSMidiClockGenerator> QMSMidiClockGenerator::init_bpm(float bpm,
                                                                      std::shared_ptr<QMSMidiClockContext> context) {
  auto generator =
      std::make_shared<QMSMidiClockGenerator>(bpm, context ? std::move(context) : QMSMidiClockContext::qms_system());
  // Listening can't be set up in the constructor: weak_from_this is empty until make_shared has
  // returned.
  generator->qmi_listen();
  return generator;
}

QMSMidiClockGenerator::QMSMidiClockGenerator(float bpm, std::shared_ptr<QMSMidiClockContext> context)
    : my_bpm(bpm), my_context(std::move(context)) {}

// The callbacks hold weak references, so one that arrives after destruction has begun locks
// nothing and returns.
QMSMidiClockGenerator::~QMSMidiClockGenerator() {
  if (my_observer) base::NotificationCenter::defaultCenter().removeObserver(my_observer);
  if (my_global) my_global->wl_remove_listener(my_listener.get());
  qms_stop();
}

void QMSMidiClockGenerator::qmi_listen() {
  std::weak_ptr<QMSMidiClockGenerator> weak = weak_from_this();
  my_observer = base::NotificationCenter::defaultCenter().addObserver(
      WL_ARR_PREF_MIDI_CLOCK_DEVICES, nullptr, [weak](const base::Notification&) {
        // Posted on any thread; the restart itself hops to the main queue.
        if (auto self = weak.lock()) self->NOTY_WL_ARR_PREF_MIDI_CLOCK_DEVICES();
      });
  my_global = my_context->qms_global_center();
  if (my_global) {
    my_global->wl_listen_event_key_block(my_listener, p_changed_midi_devices, [weak](const WRLEvent&) {
      if (auto self = weak.lock()) self->qms_restart();
    });
  }
}

void QMSMidiClockGenerator::NOTY_WL_ARR_PREF_MIDI_CLOCK_DEVICES() { qms_restart(); }

void QMSMidiClockGenerator::qms_restart() {
  // The first request reads false and queues the task; later ones read true and leave. Three
  // device changes in a burst give one restart.
  if (my_restart_pending.exchange(true)) return;
  std::weak_ptr<QMSMidiClockGenerator> weak = weak_from_this();
  base::MainQueue::shared().async([weak] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before the list is read, so a change that comes during the rebuild queues another
    // restart instead of being lost.
    self->my_restart_pending = false;
    self->qmi_restart_now();
  });
}

void QMSMidiClockGenerator::qmi_restart_now() {
  // Each stopped sender leaves its next stamp in the context, and the new sender to the same
  // destination goes on from it.
  qms_stop();
  for (const auto& entry : qms_clock_list_records(my_context->qms_clock_list())) {
    if (!entry->qms_send_clock()) continue;
    // Bound here, by identity text: an entry whose device is absent gives none.
    qms_add_destination(my_context->qms_destination_for_guid(entry->qms_guid_midi_device()));
  }
}

void QMSMidiClockGenerator::qms_stop() {
  for (auto& endpoint : my_endpoints) endpoint->qms_stop();
  my_endpoints.clear();
}

void QMSMidiClockGenerator::qms_set_clock_bpm(float bpm) {
  my_bpm = bpm;
  // A tempo of 0 stops the senders but keeps them here, so the next usable tempo starts them
  // again.
  for (auto& endpoint : my_endpoints) endpoint->qms_set_bpm(bpm);
}

void QMSMidiClockGenerator::qms_add_destination(const std::shared_ptr<MidiDestinationEndpoint>& destination) {
  if (!destination) return;
  // Two entries bound to one destination would otherwise send it 48 clocks a quarter note instead
  // of 24.
  for (const auto& endpoint : my_endpoints)
    if (endpoint->qms_endpoint() && endpoint->qms_endpoint()->isEqual(*destination)) return;
  my_endpoints.push_back(std::make_unique<QMSMidiClockEndPoint>(destination, my_bpm, my_context));
  my_endpoints.back()->qms_start();
}

std::vector<std::shared_ptr<QMSMIDIDeviceInfo>> QMSMidiClockGenerator::qms_clock_list_records(
    const base::Value& list) {
  std::vector<std::shared_ptr<QMSMIDIDeviceInfo>> records;
  // An absent list comes as null and gives no records.
  if (!list.isArray()) return records;
  for (const auto& item : *list.array()) {
    if (!item.isDict()) continue;
    auto record = std::make_shared<QMSMIDIDeviceInfo>();
    record->wl_fromPlist(item);
    record->setGuid(record->qms_guid_midi_device());
    records.push_back(std::move(record));
  }
  return records;
}

base::Value QMSMidiClockGenerator::qms_clock_list_value(const std::vector<std::shared_ptr<QMSMIDIDeviceInfo>>& records) {
  base::Array list;
  for (const auto& record : records)
    if (record) list.push_back(record->wl_toPlist());
  return base::Value(std::move(list));
}
