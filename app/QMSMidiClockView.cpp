/*
 * Sets up the table of clock destinations and the controller that fills it. The view makes the
 * table as its child, gives the controller a cell factory and the table, and leaves the first
 * filling to a later turn of the main queue. The controller is owned here and the table by Qt's
 * parent chain, so their order of destruction is set by hand.
 */
#include "app/QMSMidiClockView.h"

#include <QHeaderView>
#include <QPointer>

#include "app/QMSMidiClockTableCellView.h"
#include "app/QMSMidiClockTableView.h"
#include "platform/base/MainQueue.h"

QMSMidiClockView::QMSMidiClockView(QMSMidiPaneContext context, QWidget* parent)
    : WRLView(parent), context_(std::move(context)) {}

// The controller goes before the table it watches.
QMSMidiClockView::~QMSMidiClockView() { controller_.reset(); }

void QMSMidiClockView::wrl_prepare_view_internal() {
  // The table is its own scroll view: vertical scroller as needed, none across,
  // a plain border and no focus ring.
  table_ = new QMSMidiClockTableView(this);
  // The table takes the view's size at this moment, so the view needs its geometry before it is
  // prepared.
  table_->setGeometry(0, 0, width(), height());
  table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table_->setFrameShape(QFrame::Box);
  table_->setFocusPolicy(Qt::NoFocus);
  table_->setAttribute(Qt::WA_MacShowFocusRect, false);
  table_->setAlternatingRowColors(true);
  table_->setShowGrid(false);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(20);

  controller_ = std::make_unique<QMSMidiClockNSTableViewController>(context_);
  controller_->wrl_assign_cell_class([] { return new QMSMidiClockTableCellView; });
  controller_->wrl_assign_table(table_);
  table_->setColumnWidth(0, table_->viewport()->width());
  // The view may be destroyed before the queued call runs; the guarded pointer then reads null and
  // nothing is filled.
  QPointer<QMSMidiClockView> self(this);
  base::MainQueue::shared().async([self] {
    if (self && self->controller_) self->controller_->wrl_populate_data();
  });
}
