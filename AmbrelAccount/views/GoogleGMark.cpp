/*
 * Draws the mark from proportions of the given rectangle, so it scales to any size. Both the
 * segments and the bar take their measures from the same ring, which keeps them aligned.
 */
#include "AmbrelAccount/views/GoogleGMark.h"

#include <QPainter>
#include <algorithm>

#include "AmbrelAccount/views/AmbrelPalette.h"

namespace {
struct Ring {
  QPointF centre;
  double outer;
  double inner;
};
Ring ring(const QRectF& rect) {
  // For a rectangle of 18 by 18 the outer radius is 7.2 and the inner 4.176, a band about 3 thick.
  const double R = 0.4 * std::min(rect.width(), rect.height());
  return {rect.center(), R, 0.58 * R};
}
QRectF square(QPointF c, double r) { return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r); }
}  // namespace

QPainterPath GoogleGMark::arc(const QRectF& rect, double from, double to) {
  const Ring g = ring(rect);
  // Qt's angles grow counter-clockwise on screen: clockwise is negative.
  QPainterPath path;
  path.arcMoveTo(square(g.centre, g.outer), -from);
  path.arcTo(square(g.centre, g.outer), -from, -(to - from));
  // Back along the inner edge, the opposite way. For 45 to 140 the outer arc starts at -45 and
  // sweeps -95; the inner starts at -140 and sweeps +95, ending at -45, so closing the path needs
  // only a straight edge.
  path.arcTo(square(g.centre, g.inner), -to, to - from);
  path.closeSubpath();
  return path;
}

QRectF GoogleGMark::bar(const QRectF& rect) {
  const Ring g = ring(rect);
  const double t = g.outer - g.inner;
  // Starts slightly left of the centre and, as the widths add up, ends exactly at the ring's outer
  // radius.
  return QRectF(g.centre.x() - 0.05 * t, g.centre.y() - 0.5 * t, g.outer + 0.05 * t, t);
}

void GoogleGMark::paint(QPainter& p, const QRectF& rect) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const double side = std::min(rect.width(), rect.height());
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side));
  const QColor blue(66, 133, 244), green(52, 168, 83), yellow(251, 188, 5), red(234, 67, 53);
  const struct {
    double from, to;
    QColor color;
  } segments[] = {{0, 45, blue}, {45, 140, green}, {140, 218, yellow}, {218, 316, red}};
  // Each segment begins at the angle where the one before ends; 316 to 360 stays open.
  for (const auto& s : segments) p.fillPath(arc(rect, s.from, s.to), s.color);
  p.fillRect(bar(rect), blue);
  p.restore();
}

GoogleGMark::GoogleGMark(int size, QWidget* parent) : QWidget(parent) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GoogleGMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, QRectF(rect()));
}
