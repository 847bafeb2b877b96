/*
 * Draws an animated figure that depends only on slug, size and time, with no state kept between
 * frames. draw() brings the time into range and picks the figure; keys() and waveformLine() then
 * paint the geometry that keyboard() and waveform() compute. changes() compares two keyboard
 * frames, so a repaint can be limited to the keys that switched.
 */
#include "AmbrelAccount/views/AmbrelSignature.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <map>

#include "AmbrelAccount/views/AmbrelPalette.h"

namespace {
struct Row {
  unsigned int accent, second, background;
};
// The products this program draws in their own colours; any other slug gets
// the defaults.
const std::map<std::string, Row>& palettes() {
  static const std::map<std::string, Row> rows = {{"tolvane", {0xE0322E, 0xF2F2F2, 0x15171D}}};
  return rows;
}
// Wraps the time to keep the sine arguments small: 12345.5 becomes 2345.5. draw() and changes()
// must both apply it, or the keys compared would not be the keys painted.
double reduced(double t) { return std::fmod(t, 10000.0); }
// This program's row draws the lit keyboard; every other slug the waveform.
bool drawsKeyboard(const std::string& slug) { return slug == "tolvane"; }
}  // namespace

AmbrelSignature AmbrelSignature::style(const std::string& slug) {
  Row row{0x8F86E8, 0x4B3FC4, 0x15171D};
  if (auto it = palettes().find(slug); it != palettes().end()) row = it->second;
  return {slug, AmbrelPalette::rgb(row.accent), AmbrelPalette::rgb(row.second), AmbrelPalette::rgb(row.background)};
}

// Lays out 21 white keys of width k across W. With a size of 210 by 100, k is 10: the first key
// spans x 1 to 9, leaving a gap of 2 to its neighbour, and runs from y 35 to 106, that is 6 past
// the bottom edge.
AmbrelSignature::Keyboard AmbrelSignature::keyboard(QSizeF size, double t) {
  const double W = size.width(), H = size.height();
  const double p = 1.2 * t, k = W / 21, y0 = 0.35 * H;
  Keyboard board;
  // A key is lit while its sine exceeds 0.82. At t = 0, key 1 is lit (sin 1.9 is about 0.95) and
  // key 0 is not (sin 0 is 0).
  for (int i = 0; i <= 20; ++i)
    board.white.push_back({QRectF(i * k + 1, y0, k - 2, 0.65 * H + 6), std::sin(1.9 * i + p) > 0.82});
  for (int i = 0; i <= 19; ++i) {
    const int m = i % 7;
    // Counting from C, the third and seventh white keys of an octave, E and B, have no black key
    // after them. The others get one centred on the boundary: with k = 10 the first spans 7 to 13
    // around 10.
    if (m == 2 || m == 6) continue;
    board.black.push_back(QRectF((i + 1) * k - 0.3 * k, y0, 0.6 * k, 0.6 * 0.65 * H));
  }
  return board;
}

std::vector<QPointF> AmbrelSignature::waveform(QSizeF size, double t) {
  const double W = size.width(), H = size.height();
  std::vector<QPointF> points;
  // Both ends are included, hence 241 points for 240 steps; the result is never empty, which
  // waveformLine() relies on when it calls front().
  points.reserve(241);
  for (int i = 0; i <= 240; ++i) {
    const double u = i / 240.0;
    // A stays within 0.05 to 0.65 and B within 0.4 to 1, so the line leaves the middle by at most
    // 0.42 * 0.65 = 0.273 of H: for H = 100 it stays between about 22.7 and 77.3.
    const double A = 0.35 + 0.3 * std::sin(6 * u + 0.3 * t);
    const double B = 0.7 + 0.3 * (0.2 * std::sin(36.5 * u + 0.65 * t) + 0.5 * std::sin(8.5 * u + 0.45 * t) +
                                  0.3 * std::sin(15.5 * u - 0.3 * t));
    points.emplace_back(u * W, H / 2 - 0.42 * H * std::sin(70 * u + 2 * t) * A * B);
  }
  return points;
}

std::optional<std::vector<QRectF>> AmbrelSignature::changes(const std::string& slug, QSizeF size, double from,
                                                            double to) {
  // No value means the figure has no separate parts to compare; an empty list means that no key
  // switched.
  if (!drawsKeyboard(slug)) return std::nullopt;
  // Both frames use the same size, so their keys match by index and differ only in `lit`; the
  // black keys do not depend on time.
  const Keyboard before = keyboard(size, reduced(from)), after = keyboard(size, reduced(to));
  std::vector<QRectF> changed;
  for (std::size_t i = 0; i < after.white.size(); ++i)
    if (before.white[i].lit != after.white[i].lit) changed.push_back(after.white[i].rect);
  return changed;
}

void AmbrelSignature::draw(const std::string& slug, QPainter& painter, QSizeF size, double t, const QColor& accent,
                           const QColor& second) {
  t = reduced(t);
  // Saved and restored so that the caller's painter keeps its own pen, brush and render hints.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (drawsKeyboard(slug))
    keys(painter, size, t, accent, second);
  else
    waveformLine(painter, size, t, accent, false);
  painter.restore();
}

void AmbrelSignature::keys(QPainter& p, QSizeF size, double t, const QColor& accent, const QColor& second) {
  const Keyboard board = keyboard(size, t);
  p.setPen(Qt::NoPen);
  for (const Key& key : board.white) {
    p.setBrush(key.lit ? AmbrelPalette::withAlpha(accent, 0.55) : AmbrelPalette::withAlpha(second, 0.1));
    p.drawRoundedRect(key.rect, 3, 3);
  }
  // The black keys are painted last because they overlap the upper part of the white ones.
  p.setBrush(QColor(0, 0, 0, 153));
  for (const QRectF& key : board.black) p.drawRoundedRect(key, 2, 2);
}

void AmbrelSignature::waveformLine(QPainter& p, QSizeF size, double t, const QColor& accent, bool sweep) {
  const auto points = waveform(size, t);
  QPainterPath path;
  path.moveTo(points.front());
  for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(AmbrelPalette::withAlpha(accent, 0.5), 1.5));
  p.drawPath(path);
  if (sweep) {
    double whole = 0;
    const double f = std::modf(0.08 * t, &whole);
    p.fillRect(QRectF(size.width() * f, 0, 1.5, size.height()), AmbrelPalette::withAlpha(accent, 0.45));
  }
}
