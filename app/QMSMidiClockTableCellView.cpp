/*
 * Shows one clock destination as a check box and a name, and writes the user's ticks back to the
 * preference store. The base class hands the cell its record and its controller; both are cast to
 * the types needed here, giving null when they are something else. wrl_initialize_view creates the
 * child widgets, which wrl_populated then fills from the record, so it has to run first. A click
 * changes the record and then stores the rows of the whole table, not just this one.
 */
#include "app/QMSMidiClockTableCellView.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPointer>
#include <QTableWidget>

#include "engine/core/QMSPreference.h"
#include "app/QMSMidiClockNSTableViewController.h"
#include "engine/QMSMidiClockGenerator.h"
#include "engine/records/QMSMIDIDeviceInfo.h"
#include "wrenlow/ui/WRLNSTextField.h"

QMSMidiClockTableCellView::QMSMidiClockTableCellView(QWidget* parent) : WRLNSTableCellView(parent) {}

std::shared_ptr<QMSMIDIDeviceInfo> QMSMidiClockTableCellView::qms_midi_device_info() const {
  return std::dynamic_pointer_cast<QMSMIDIDeviceInfo>(wrl_object());
}

QMSMidiClockNSTableViewController* QMSMidiClockTableCellView::qms_controller() const {
  return qobject_cast<QMSMidiClockNSTableViewController*>(wrl_controller());
}

void QMSMidiClockTableCellView::wrl_initialize_view() {
  // Without a table the cell falls back to a row height of 20 and a width of 280.
  const int rowHeight = wrl_table() ? wrl_table()->verticalHeader()->defaultSectionSize() : 20;
  const int width = wrl_table() ? wrl_table()->width() : 280;
  my_name_field = new WRLNSTextField(this);
  // The first 30 pixels are left to the check box: a width of 280 gives a name field 250 wide.
  my_name_field->setGeometry(30, 2, width - 30, rowHeight);
  my_name_field->setReadOnly(true);
  my_name_field->setFrame(false);
  my_name_field->setFocusPolicy(Qt::NoFocus);
  my_name_field->setStyleSheet("background: transparent;");

  my_send_clock_btn = new QCheckBox(this);
  my_send_clock_btn->setGeometry(5, 1, 20, 20);
  QPointer<QMSMidiClockTableCellView> self(this);
  // clicked, not toggled: only the user's click stores, never a refresh.
  // The cell may already be on screen: its new children are not shown by themselves.
  my_name_field->show();
  my_send_clock_btn->show();
  connect(my_send_clock_btn, &QCheckBox::clicked, this, [self](bool on) {
    if (!self) return;
    // The record is updated before storing, because the stored list is made from the controller's
    // records and not from the check boxes.
    if (auto record = self->qms_midi_device_info()) record->setQms_send_clock(on);
    self->qms_update_midi_send_clock();
  });
}

void QMSMidiClockTableCellView::wrl_populated() {
  auto record = qms_midi_device_info();
  // Without a record of the expected type the widgets keep what they showed before.
  if (!record) return;
  const bool present = record->qms_midi_destination() != nullptr;
  QPalette palette = my_name_field->palette();
  palette.setColor(QPalette::Text, present ? Qt::black : Qt::lightGray);
  my_name_field->setPalette(palette);
  // An absent destination cannot be clicked, yet its stored tick is still displayed below.
  my_send_clock_btn->setEnabled(present);
  my_name_field->setStringValue(record->qms_midi_device_name());
  my_send_clock_btn->setChecked(record->qms_send_clock());
}

void QMSMidiClockTableCellView::qms_update_midi_send_clock() {
  auto* controller = qms_controller();
  if (!controller) return;
  // Rows are collected in table order, absent and unticked ones included, and qms_clock_list_value
  // turns them into the value stored. Passing only the clicked row would replace the list with
  // that one entry.
  std::vector<std::shared_ptr<QMSMIDIDeviceInfo>> rows;
  for (const auto& object : controller->wrl_table_data())
    if (auto record = std::dynamic_pointer_cast<QMSMIDIDeviceInfo>(object)) rows.push_back(record);
  controller->store().wrl_set_key_obj(WL_ARR_PREF_MIDI_CLOCK_DEVICES, QMSMidiClockGenerator::qms_clock_list_value(rows));
}
