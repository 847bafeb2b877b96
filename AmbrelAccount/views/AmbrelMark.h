#pragma once
// The maker's mark: a violet rounded square with a gold dot over a white stem,
// laid out on a 64 grid and scaled to its size. Decorative.

#include <QRectF>
#include <QWidget>

class AmbrelMark : public QWidget {
 public:
  struct Geometry {
    QRectF square;
    double squareRadius = 0;
    QRectF dot;
    QRectF stem;
    double stemRadius = 0;
  };
  static Geometry geometry(double size);
  // Draws the mark with its top-left corner at `origin`.
  static void paint(QPainter& painter, QPointF origin, double size);

  explicit AmbrelMark(double size = 40, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double size_;
};
