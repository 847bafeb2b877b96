#pragma once
// One row's view in a table of the framework: it knows its record, its
// controller and its table. Main thread only.

#include <QWidget>
#include <memory>

class QTableWidget;
class WRLNSTableViewController;
class WRLObject;

class WRLNSTableCellView : public QWidget {
  Q_OBJECT
 public:
  explicit WRLNSTableCellView(QWidget* parent = nullptr);

  const std::shared_ptr<WRLObject>& wrl_object() const { return object_; }
  WRLNSTableViewController* wrl_controller() const { return controller_; }
  QTableWidget* wrl_table() const { return table_; }

  // Hooks: once when the cell is made, then each time it shows a record.
  virtual void wrl_initialize_view() {}
  virtual void wrl_populated() {}

 private:
  friend class WRLNSTableViewController;
  void populate(std::shared_ptr<WRLObject> object, WRLNSTableViewController* controller, QTableWidget* table);

  std::shared_ptr<WRLObject> object_;
  WRLNSTableViewController* controller_ = nullptr;
  QTableWidget* table_ = nullptr;
  bool initialized_ = false;
};
