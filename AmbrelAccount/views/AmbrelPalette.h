#pragma once
// The colours the account views share: the semantic ones of the desktop's
// palette (primary and secondary text, accent) and the fixed red of errors.
// Main thread.

#include <QColor>

namespace AmbrelPalette {
QColor primary();
QColor secondary();
QColor red();
QColor accent();
QColor withAlpha(QColor color, double opacity);
// A colour from 0xRRGGBB, opaque.
QColor rgb(unsigned int value);
}  // namespace AmbrelPalette
