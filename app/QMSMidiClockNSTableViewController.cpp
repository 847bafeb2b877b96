/*
 * Builds the rows of the clock-destination table and keeps them in step with the connected MIDI
 * devices. Rows are computed from the stored clock list and the present destinations, compared by
 * identity text. An event filter on the table turns listening on at show and off at hide, and
 * listening_ records which state holds. A device event hops to the main queue, where the rows are
 * rebuilt before the clock-list notification is posted.
 */
#include "app/QMSMidiClockNSTableViewController.h"

#include <QEvent>
#include <algorithm>
#include <QPointer>
#include <QTableWidget>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSPreference.h"
#include "engine/QMSMidiClockContext.h"
#include "engine/QMSMidiClockGenerator.h"
#include "platform/base/MainQueue.h"
#include "platform/base/NotificationCenter.h"
#include "wrenlow/WRLEventCenter.h"

QMSMidiClockDestinations QMSMidiClockDestinations::qms_toolkit() {
  return {&QMSMidiClockContext::qms_present_destinations, &QMSMidiClockContext::qms_present_destination_for_guid};
}

QMSMidiClockNSTableViewController::QMSMidiClockNSTableViewController(QMSMidiPaneContext context, QObject* parent)
    : WRLNSTableViewController(parent), context_(std::move(context)) {}

// Takes the listener out of the global center if it is still registered; when listening_ is
// already false this does nothing.
QMSMidiClockNSTableViewController::~QMSMidiClockNSTableViewController() { qmi_listen(false); }

std::vector<std::shared_ptr<WRLObject>> QMSMidiClockNSTableViewController::wrl_calculate_data() {
  const auto& destinations = context_.destinations;
  std::vector<std::shared_ptr<WRLObject>> rows;
  std::vector<std::string> listed;
  for (auto& record : QMSMidiClockGenerator::qms_clock_list_records(store().wrl_get_obj(WL_ARR_PREF_MIDI_CLOCK_DEVICES))) {
    // A destination stored twice is shown once, at its first place.
    if (std::find(listed.begin(), listed.end(), record->qms_guid_midi_device()) != listed.end()) continue;
    // With no lookup function, or no device for this identity, the record is bound to null and
    // still gets its row, so a stored choice outlives an unplugged device.
    auto present = destinations.for_guid ? destinations.for_guid(record->qms_guid_midi_device()) : nullptr;
    record->qms_set_midi_destination(present);
    listed.push_back(record->qms_guid_midi_device());
    rows.push_back(std::move(record));
  }
  if (destinations.available) {
    for (const auto& destination : destinations.available()) {
      auto record = std::make_shared<QMSMIDIDeviceInfo>();
      // The destination is set first because the identity text compared on the next line is read
      // back from the record. With A and B stored and B and C present, the rows are A (unbound),
      // B, C.
      record->qms_set_midi_destination(destination);
      if (std::find(listed.begin(), listed.end(), record->qms_guid_midi_device()) != listed.end()) continue;
      listed.push_back(record->qms_guid_midi_device());
      rows.push_back(std::move(record));
    }
  }
  return rows;
}

void QMSMidiClockNSTableViewController::wrl_add_listeners() {
  // Device changes matter only while the rows are on screen; the generator
  // follows them itself. A table shown again is brought up to date.
  if (!table()) return;
  table()->installEventFilter(this);
  // A table already on screen sends no further Show event, so listening starts here from its
  // current visibility.
  qmi_listen(table()->isVisible());
}

bool QMSMidiClockNSTableViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table()) {
    if (event->type() == QEvent::Show) {
      // Changes made while the table was hidden were not heard, so the rows are rebuilt once as
      // listening resumes. A Show that arrives while already listening rebuilds nothing.
      if (!listening_) {
        qmi_listen(true);
        wrl_populate_data();
      }
    } else if (event->type() == QEvent::Hide) {
      qmi_listen(false);
    }
  }
  return WRLNSTableViewController::eventFilter(watched, event);
}

void QMSMidiClockNSTableViewController::qmi_listen(bool on) {
  // Repeated calls with the same state register nothing twice. Without a global center listening_
  // stays false, so each Show event rebuilds the rows instead.
  if (on == listening_ || !context_.global) return;
  listening_ = on;
  if (!on) {
    context_.global->wl_remove_listener(listener_.get());
    return;
  }
  // Raised on any thread; the work hops to the main queue and is dropped when
  // the controller is gone by then.
  QPointer<QMSMidiClockNSTableViewController> self(this);
  context_.global->wl_listen_event_key_block(listener_, p_changed_midi_devices, [self](const WRLEvent&) {
    base::MainQueue::shared().async([self] {
      // listening_ is tested again because the table may have been hidden between the event and
      // this queued call.
      if (self && self->listening_) self->qmi_devices_changed();
    });
  });
}

void QMSMidiClockNSTableViewController::qmi_devices_changed() {
  wrl_populate_data();
  base::NotificationCenter::defaultCenter().post(WL_ARR_PREF_MIDI_CLOCK_DEVICES);
}
