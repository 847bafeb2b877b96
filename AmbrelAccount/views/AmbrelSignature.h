#pragma once
// A product's colour style (accent, second colour, dark background) and its
// small drawing: this program's row is a lit keyboard; a product without a row
// gets the default colours and the waveform line.

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <string>
#include <vector>

class QPainter;

struct AmbrelSignature {
  std::string slug;
  QColor accent;
  QColor second;
  QColor background;

  static AmbrelSignature style(const std::string& slug);

  // The keyboard drawing's keys for a canvas of `size` at time `t` (seconds).
  struct Key {
    QRectF rect;
    bool lit = false;
  };
  struct Keyboard {
    std::vector<Key> white;   // 21
    std::vector<QRectF> black;  // 15
  };
  static Keyboard keyboard(QSizeF size, double t);
  // The waveform line's 241 points.
  static std::vector<QPointF> waveform(QSizeF size, double t);

  // Where the slug's drawing of `size` differs between the times `from` and
  // `to`: the keys that lit or went out (none: the same picture); nullopt for
  // a drawing that moves everywhere all the time.
  static std::optional<std::vector<QRectF>> changes(const std::string& slug, QSizeF size, double from, double to);

  // Draws the slug's drawing; t is reduced to its remainder of 10000 s first.
  static void draw(const std::string& slug, QPainter& painter, QSizeF size, double t, const QColor& accent,
                   const QColor& second);
  static void keys(QPainter& painter, QSizeF size, double t, const QColor& accent, const QColor& second);
  static void waveformLine(QPainter& painter, QSizeF size, double t, const QColor& accent, bool sweep);
};
