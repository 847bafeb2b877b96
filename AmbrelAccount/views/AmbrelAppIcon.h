#pragma once
// The running program's icon (the application's window icon), or the mark
// when it has none, clipped to a rounded square of 0.225 of its size.

#include <QPixmap>
#include <QWidget>
#include <optional>

class AmbrelAppIcon : public QWidget {
 public:
  // The program's icon at `size` pixels, none without an application or icon.
  static std::optional<QPixmap> image(int size);
  // Draws the icon (or the mark) clipped to its rounded square.
  static void paint(QPainter& painter, const QRectF& rect);

  explicit AmbrelAppIcon(int size = 64, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};
