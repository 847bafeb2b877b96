#pragma once
// One row of the clock-destination table: a check box that says whether the
// destination gets MIDI clock, and its name; grey and disabled while the
// destination is absent. Ticking or clearing stores every row as the clock
// list. Main thread only.

#include <memory>

#include "wrenlow/ui/WRLNSTableCellView.h"

class QCheckBox;
class QMSMIDIDeviceInfo;
class QMSMidiClockNSTableViewController;
class WRLNSTextField;

class QMSMidiClockTableCellView : public WRLNSTableCellView {
  Q_OBJECT
 public:
  explicit QMSMidiClockTableCellView(QWidget* parent = nullptr);

  void wrl_initialize_view() override;
  void wrl_populated() override;
  // Stores the controller's rows as "WL_ARR_PREF_MIDI_CLOCK_DEVICES".
  void qms_update_midi_send_clock();

  std::shared_ptr<QMSMIDIDeviceInfo> qms_midi_device_info() const;
  QMSMidiClockNSTableViewController* qms_controller() const;

  WRLNSTextField* my_name_field = nullptr;
  QCheckBox* my_send_clock_btn = nullptr;
};
