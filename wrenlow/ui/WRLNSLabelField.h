#pragma once
// A label: one line of text that cannot be edited or selected. Main thread only.

#include <QLabel>

class WRLNSLabelField : public QLabel {
  Q_OBJECT
 public:
  explicit WRLNSLabelField(const QString& text = {}, QWidget* parent = nullptr);
  // Right, left or centre, vertically centred.
  void setAlignmentHorizontal(Qt::Alignment alignment);
};
