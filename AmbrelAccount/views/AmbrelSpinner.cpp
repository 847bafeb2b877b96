/*
 * Keeps the strokes in place and moves only their opacity round: the timer advances a step, and
 * the next paint works out the opacities from it.
 */
#include "AmbrelAccount/views/AmbrelSpinner.h"

#include <QPainter>

AmbrelSpinner::AmbrelSpinner(QColor color, int diameter, QWidget* parent)
    : QWidget(parent), color_(color), diameter_(diameter) {
  setFixedSize(diameter, diameter);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Twelve ticks of 83 ms make a turn of about one second.
  timer_.setInterval(83);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % 12;
    update();
  });
}

void AmbrelSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(width() / 2.0, height() / 2.0);
  const double r = diameter_ / 2.0;
  for (int i = 0; i < 12; ++i) {
    QColor c = color_;
    // At step 0, stroke 0 has opacity 0.2 and stroke 11 has 1.0; at step 1 the full one is stroke
    // 0, so the bright end runs clockwise.
    c.setAlphaF(static_cast<float>(0.2 + 0.8 * ((i + 12 - step_) % 12) / 11.0));
    p.setPen(QPen(c, std::max(1.5, r / 4), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.9));
    p.rotate(30);
  }
}

void AmbrelSpinner::showEvent(QShowEvent*) { timer_.start(); }
void AmbrelSpinner::hideEvent(QHideEvent*) { timer_.stop(); }
