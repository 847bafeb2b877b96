/*
 * Looks up the palette's colours at each call, so a QColor already handed out keeps its old value
 * when the palette changes.
 */
#include "AmbrelAccount/views/AmbrelPalette.h"

#include <QApplication>
#include <QPalette>

namespace AmbrelPalette {

QColor primary() { return QApplication::palette().color(QPalette::WindowText); }

QColor secondary() {
  QColor c = QApplication::palette().color(QPalette::WindowText);
  c.setAlphaF(0.55f);
  return c;
}

QColor red() { return QColor(0xD7, 0x2C, 0x26); }

QColor accent() { return QApplication::palette().color(QPalette::Highlight); }

// Scales the alpha the colour already has: one at 0.5 with opacity 0.5 ends near 0.25.
QColor withAlpha(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
  return color;
}

QColor rgb(unsigned int value) { return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF); }

}  // namespace AmbrelPalette
