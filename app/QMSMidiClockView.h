#pragma once
// The scrolling table of MIDI clock destinations on the Midi pane. Main thread only.

#include <memory>

#include "app/QMSMidiClockNSTableViewController.h"
#include "wrenlow/ui/WRLView.h"

class QMSMidiClockTableView;

class QMSMidiClockView : public WRLView {
  Q_OBJECT
 public:
  explicit QMSMidiClockView(QMSMidiPaneContext context, QWidget* parent = nullptr);
  ~QMSMidiClockView() override;

  QMSMidiClockNSTableViewController* my_midi_clock_tableview_controller() const { return controller_.get(); }
  QMSMidiClockTableView* table() const { return table_; }

 protected:
  void wrl_prepare_view_internal() override;

 private:
  QMSMidiPaneContext context_;
  QMSMidiClockTableView* table_ = nullptr;
  std::unique_ptr<QMSMidiClockNSTableViewController> controller_;
};
