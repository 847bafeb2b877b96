/*
 * Scales the mark's 64-unit layout to a size and paints it, for the widget itself and for callers
 * with their own painter.
 */
#include "AmbrelAccount/views/AmbrelMark.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "AmbrelAccount/views/AmbrelPalette.h"

// At size 32 a unit is 0.5: the dot is 6 wide at (13, 5.5). The stem's radius is half its width,
// so its ends are fully round.
AmbrelMark::Geometry AmbrelMark::geometry(double size) {
  const double u = size / 64.0;
  return {QRectF(0, 0, 64 * u, 64 * u), 15 * u, QRectF(26 * u, 11 * u, 12 * u, 12 * u),
          QRectF(26.5 * u, 27 * u, 11 * u, 25 * u), 5.5 * u};
}

void AmbrelMark::paint(QPainter& p, QPointF origin, double size) {
  const Geometry g = geometry(size);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(origin);
  p.setPen(Qt::NoPen);
  p.setBrush(AmbrelPalette::rgb(0x4B3FC4));
  p.drawRoundedRect(g.square, g.squareRadius, g.squareRadius);
  p.setBrush(AmbrelPalette::rgb(0xF2C46D));
  p.drawEllipse(g.dot);
  p.setBrush(Qt::white);
  p.drawRoundedRect(g.stem, g.stemRadius, g.stemRadius);
  p.restore();
}

AmbrelMark::AmbrelMark(double size, QWidget* parent) : QWidget(parent), size_(size) {
  // Rounded up so that a fractional size is not cut off; the painting keeps the exact size.
  const int side = static_cast<int>(std::ceil(size));
  setFixedSize(side, side);
}

void AmbrelMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, {0, 0}, size_);
}
