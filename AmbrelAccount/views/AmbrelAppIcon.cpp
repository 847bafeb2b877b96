/*
 * Takes the application's window icon at the size wanted and paints it inside a rounded clip, with
 * the mark standing in when image() gives none; the widget's paint event goes through the same
 * static paint().
 */
#include "AmbrelAccount/views/AmbrelAppIcon.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include "AmbrelAccount/views/AmbrelMark.h"

std::optional<QPixmap> AmbrelAppIcon::image(int size) {
  // The cast fails both without an instance and for one that is not a QApplication.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return std::nullopt;
  const QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) return std::nullopt;
  QPixmap pixmap = icon.pixmap(size, size);
  if (pixmap.isNull()) return std::nullopt;
  return pixmap;
}

void AmbrelAppIcon::paint(QPainter& p, const QRectF& rect) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  const double radius = 0.225 * rect.width();
  clip.addRoundedRect(rect, radius, radius);
  p.setClipPath(clip);
  // The width is cut to whole pixels; drawPixmap stretches the result back over the rect.
  if (auto pixmap = image(static_cast<int>(rect.width())))
    p.drawPixmap(rect, *pixmap, pixmap->rect());
  else
    AmbrelMark::paint(p, rect.topLeft(), rect.width());
  p.restore();
}

AmbrelAppIcon::AmbrelAppIcon(int size, QWidget* parent) : QWidget(parent) { setFixedSize(size, size); }

void AmbrelAppIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, QRectF(rect()));
}
