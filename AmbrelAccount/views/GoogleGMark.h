#pragma once
// The four-colour G of the Google sign-in button: a ring of four segments
// open at the upper right, where the bar meets it. Decorative.

#include <QPainterPath>
#include <QWidget>

class GoogleGMark : public QWidget {
 public:
  // One segment of the ring between two angles in degrees (0 right, growing
  // clockwise on screen), and the bar, inside `rect`.
  static QPainterPath arc(const QRectF& rect, double from, double to);
  static QRectF bar(const QRectF& rect);
  static void paint(QPainter& painter, const QRectF& rect);

  explicit GoogleGMark(int size = 18, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};
