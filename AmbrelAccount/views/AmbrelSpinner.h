#pragma once
// The indeterminate busy indicator of the account views: a ring of twelve
// strokes that turns while the spinner is shown and stands still (no timer)
// while it is hidden.

#include <QColor>
#include <QTimer>
#include <QWidget>

class AmbrelSpinner : public QWidget {
 public:
  explicit AmbrelSpinner(QColor color, int diameter = 16, QWidget* parent = nullptr);
  bool turning() const { return timer_.isActive(); }
  QSize sizeHint() const override { return {diameter_, diameter_}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  QColor color_;
  int diameter_;
  int step_ = 0;
  QTimer timer_;
};
