#pragma once
// The two backdrops of the header band. The signature backdrop looks at the
// product's drawing at most 30 times a second while it is shown, and not at
// all while hidden or when it stands still (reduce motion); it repaints only
// what changed since the picture shown (the keys that lit or went out), and
// nothing while nothing did. The glyph backdrop shows three large faded
// copies of the program's icon in the accent.

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "AmbrelAccount/views/AmbrelSignature.h"

class AmbrelSignatureBackdrop : public QWidget {
 public:
  static constexpr int kFrameInterval = 34;  // ms: below 30 frames a second

  AmbrelSignatureBackdrop(AmbrelSignature style, bool animated, QWidget* parent = nullptr);
  bool animating() const { return timer_.isActive(); }
  // The clock the drawing reads (seconds since 2001-01-01); tests fix it.
  void setClock(std::function<double()> clock) { clock_ = std::move(clock); }
  // The time of the picture shown (0 when it stands still).
  double drawingTime() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void tick();
  AmbrelSignature style_;
  bool animated_;
  double shownTime_ = 0;
  QTimer timer_;
  std::function<double()> clock_;
};

class AmbrelGlyphBackdrop : public QWidget {
 public:
  explicit AmbrelGlyphBackdrop(QColor accent, QWidget* parent = nullptr);
  // The three copies' frames and opacities for a band of `size`, back to front.
  struct Copy {
    QRectF rect;
    double opacity;
  };
  static std::vector<Copy> copies(QSizeF size);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor accent_;
};
