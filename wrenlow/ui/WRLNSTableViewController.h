#pragma once
// Fills a one-column table with a cell view per record. Subclasses compute the
// records and subscribe to what should refresh them. Main thread only.

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

class QTableWidget;
class WRLNSTableCellView;
class WRLObject;

class WRLNSTableViewController : public QObject {
  Q_OBJECT
 public:
  using CellFactory = std::function<WRLNSTableCellView*()>;

  explicit WRLNSTableViewController(QObject* parent = nullptr);

  // The table to fill (not owned); calls wrl_add_listeners once.
  void wrl_assign_table(QTableWidget* table);
  void wrl_assign_cell_class(CellFactory factory) { factory_ = std::move(factory); }

  // Takes the records from wrl_calculate_data and shows one cell per record.
  void wrl_populate_data();
  const std::vector<std::shared_ptr<WRLObject>>& wrl_table_data() const { return data_; }
  QTableWidget* table() const { return table_; }
  WRLNSTableCellView* cellAtRow(int row) const;

 protected:
  // Hooks.
  virtual std::vector<std::shared_ptr<WRLObject>> wrl_calculate_data() { return {}; }
  virtual void wrl_add_listeners() {}

 private:
  QTableWidget* table_ = nullptr;
  CellFactory factory_;
  std::vector<std::shared_ptr<WRLObject>> data_;
};
