#pragma once
// A number field changed by dragging the pointer up or down: every press, drag
// and release is told to a callback with the upward distance from the press.
// It cannot be typed into until it is double-clicked; then Return or leaving
// the field ends the editing (the framework field's block runs with the typed
// value) and Escape puts the shown value back. Main thread only.

#include <QPointF>
#include <functional>
#include <optional>

#include "wrenlow/ui/WRLNSTextField.h"

class QMNSSlidingTextField : public WRLNSTextField {
  Q_OBJECT
 public:
  // Phases: 0 press, 1 drag, 2 release.
  using DraggedValueBlock = std::function<void(QMNSSlidingTextField* field, double delta, int phase)>;

  explicit QMNSSlidingTextField(QWidget* parent = nullptr);

  void setDraggedValueBlock(DraggedValueBlock block) { my_dragged_value_block = std::move(block); }
  const std::optional<QPointF>& my_last_drag_point() const { return my_last_drag_point_; }
  bool isEditing() const { return !isReadOnly(); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPointF inSuperview(QMouseEvent* event) const;
  void endEditing();

  DraggedValueBlock my_dragged_value_block;
  std::optional<QPointF> my_last_drag_point_;
  QString shownBeforeEditing_;
};
