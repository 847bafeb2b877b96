/*
 * Stores a cell's record, controller and table before calling the hooks, so both can read them;
 * reusing the cell repeats only wrl_populated.
 */
#include "wrenlow/ui/WRLNSTableCellView.h"

WRLNSTableCellView::WRLNSTableCellView(QWidget* parent) : QWidget(parent) {}

void WRLNSTableCellView::populate(std::shared_ptr<WRLObject> object, WRLNSTableViewController* controller,
                                  QTableWidget* table) {
  object_ = std::move(object);
  controller_ = controller;
  table_ = table;
  if (!initialized_) {
    initialized_ = true;
    wrl_initialize_view();
  }
  wrl_populated();
}
