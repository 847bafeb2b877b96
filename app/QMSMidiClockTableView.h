#pragma once
// The table of the clock destinations: a plain one-column table.

#include <QTableWidget>

class QMSMidiClockTableView : public QTableWidget {
 public:
  using QTableWidget::QTableWidget;
};
