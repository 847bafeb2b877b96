#pragma once
// The rows of the clock-destination table: the stored clock list first, each
// entry bound to the present destination of its identity text (or unbound
// while its device is absent), then every other present destination, unticked.
// While the table is on screen it follows the MIDI device changes: it
// recomputes the rows and re-posts the clock-list notification. A hidden or
// destroyed table is not called. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/records/QMSMIDIDeviceInfo.h"
#include "wrenlow/ui/WRLNSTableViewController.h"

class WRLEventCenter;
class WRLPreference;

// Where the table finds the present MIDI destinations.
struct QMSMidiClockDestinations {
  std::function<std::vector<std::shared_ptr<MidiDestinationEndpoint>>()> available;
  std::function<std::shared_ptr<MidiDestinationEndpoint>(const std::string& guid)> for_guid;
  // The MIDI toolkit's devices, as the clock generator binds them.
  static QMSMidiClockDestinations qms_toolkit();
};

// What the Midi pane's views work with: the preference store, the global
// event center and the present destinations.
struct QMSMidiPaneContext {
  WRLPreference* store = nullptr;
  std::shared_ptr<WRLEventCenter> global;
  QMSMidiClockDestinations destinations = QMSMidiClockDestinations::qms_toolkit();
};

class QMSMidiClockNSTableViewController : public WRLNSTableViewController {
  Q_OBJECT
 public:
  // The store must be set and outlive the controller.
  explicit QMSMidiClockNSTableViewController(QMSMidiPaneContext context, QObject* parent = nullptr);
  ~QMSMidiClockNSTableViewController() override;

  WRLPreference& store() const { return *context_.store; }
  // Whether it now listens for device changes (while its table is shown).
  bool isListening() const { return listening_; }

 protected:
  std::vector<std::shared_ptr<WRLObject>> wrl_calculate_data() override;
  void wrl_add_listeners() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void qmi_listen(bool on);
  void qmi_devices_changed();

  QMSMidiPaneContext context_;
  bool listening_ = false;
  // The identity the global center holds weakly.
  std::shared_ptr<int> listener_ = std::make_shared<int>(0);
};
