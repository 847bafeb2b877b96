#include "ui/QMNSSlidingTextField.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <limits>

#include "wrenlow/ui/WRLNSTextNumberFormatter.h"

QMNSSlidingTextField::QMNSSlidingTextField(QWidget* parent) : WRLNSTextField(parent) {
  setFormatter(new WRLNSTextNumberFormatter(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), 0));
  setReadOnly(true);
  setFrame(false);
  setAttribute(Qt::WA_TranslucentBackground);
  setStyleSheet("background: transparent;");
  // Only an editing field takes the focus, so leaving a shown value ends nothing.
  setFocusPolicy(Qt::NoFocus);
  // The framework field runs its block first; then the field is read-only again.
  connect(this, &QLineEdit::editingFinished, this, [this] { endEditing(); });
}

QPointF QMNSSlidingTextField::inSuperview(QMouseEvent* event) const {
  return parentWidget() ? mapToParent(event->position()) : event->position();
}

void QMNSSlidingTextField::mousePressEvent(QMouseEvent* event) {
  if (isEditing()) {
    WRLNSTextField::mousePressEvent(event);
    return;
  }
  event->accept();
  my_last_drag_point_ = inSuperview(event);
  if (my_dragged_value_block) my_dragged_value_block(this, 0, 0);
}

void QMNSSlidingTextField::mouseMoveEvent(QMouseEvent* event) {
  if (isEditing()) {
    WRLNSTextField::mouseMoveEvent(event);
    return;
  }
  event->accept();
  if (!my_dragged_value_block || !my_last_drag_point_) return;
  my_dragged_value_block(this, my_last_drag_point_->y() - inSuperview(event).y(), 1);
}

void QMNSSlidingTextField::mouseReleaseEvent(QMouseEvent* event) {
  if (isEditing()) {
    WRLNSTextField::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  my_last_drag_point_.reset();
  if (my_dragged_value_block) my_dragged_value_block(this, 0, 2);
}

void QMNSSlidingTextField::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (isEditing()) return;
  // The double click's second press is not a new drag.
  my_last_drag_point_.reset();
  shownBeforeEditing_ = text();
  setReadOnly(false);
  setFocusPolicy(Qt::StrongFocus);
  setFocus(Qt::MouseFocusReason);
  selectAll();
}

void QMNSSlidingTextField::keyPressEvent(QKeyEvent* event) {
  if (isEditing() && event->key() == Qt::Key_Escape) {
    setText(shownBeforeEditing_);
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    // Leaving the field now is no end of editing.
    const QSignalBlocker quiet(this);
    clearFocus();
    event->accept();
    return;
  }
  if (!isEditing()) {
    event->ignore();
    return;
  }
  WRLNSTextField::keyPressEvent(event);
}

void QMNSSlidingTextField::endEditing() {
  if (!isEditing()) return;
  // A value the formatter refuses is not kept.
  if (!numberValue()) setText(shownBeforeEditing_);
  setReadOnly(true);
  setFocusPolicy(Qt::NoFocus);
  deselect();
  const QSignalBlocker quiet(this);
  clearFocus();
}
