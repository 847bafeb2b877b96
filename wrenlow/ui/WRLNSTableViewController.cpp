/*
 * Recomputes the records and refits the table to them, one cell widget per row. Cells already in
 * place are kept and handed their new record, so a widget is made just where a row has no
 * WRLNSTableCellView. Without a table the records are still computed and stored.
 */
#include "wrenlow/ui/WRLNSTableViewController.h"

#include <QHeaderView>
#include <QTableWidget>

#include "wrenlow/WRLObject.h"
#include "wrenlow/ui/WRLNSTableCellView.h"

WRLNSTableViewController::WRLNSTableViewController(QObject* parent) : QObject(parent) {}

void WRLNSTableViewController::wrl_assign_table(QTableWidget* table) {
  table_ = table;
  if (!table_) return;
  table_->setColumnCount(1);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->horizontalHeader()->hide();
  table_->verticalHeader()->hide();
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  wrl_add_listeners();
}

void WRLNSTableViewController::wrl_populate_data() {
  data_ = wrl_calculate_data();
  if (!table_) return;
  // Shrinking removes the surplus rows with their cell widgets: going from 5 records to 3 drops
  // rows 3 and 4.
  table_->setRowCount(static_cast<int>(data_.size()));
  for (int row = 0; row < static_cast<int>(data_.size()); ++row) {
    auto* cell = qobject_cast<WRLNSTableCellView*>(table_->cellWidget(row, 0));
    if (!cell) {
      cell = factory_ ? factory_() : new WRLNSTableCellView;
      // The table takes ownership of the cell.
      table_->setCellWidget(row, 0, cell);
    }
    cell->populate(data_[static_cast<std::size_t>(row)], this, table_);
  }
}

WRLNSTableCellView* WRLNSTableViewController::cellAtRow(int row) const {
  return table_ ? qobject_cast<WRLNSTableCellView*>(table_->cellWidget(row, 0)) : nullptr;
}
