/*
 * Paints the two backdrops. The signature one runs a timer between show and hide: a tick asks what
 * differs between the time shown and now, moves shownTime_ on and requests a repaint, and the
 * paint event draws the picture for that time. The glyph one has no clock and draws its tinted
 * icon copies whenever Qt asks.
 */
#include "AmbrelAccount/views/AmbrelBackdrops.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include "AmbrelAccount/views/AmbrelAppIcon.h"

namespace {
double secondsSince2001() {
  return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
}
}  // namespace

AmbrelSignatureBackdrop::AmbrelSignatureBackdrop(AmbrelSignature style, bool animated, QWidget* parent)
    : QWidget(parent), style_(std::move(style)), animated_(animated), clock_(&secondsSince2001) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // 34 ms is about 29.4 looks a second. A coarse timer may fire 5% early, at 32.3 ms, which would
  // pass 30.
  timer_.setInterval(kFrameInterval);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

double AmbrelSignatureBackdrop::drawingTime() const { return animated_ ? shownTime_ : 0.0; }

void AmbrelSignatureBackdrop::tick() {
  const double now = clock_();
  const auto changed = AmbrelSignature::changes(style_.slug, QSizeF(size()), shownTime_, now);
  // No value means repaint everything, an empty list means nothing changed. In the empty case
  // shownTime_ stays at the picture on screen, so the next tick still compares with what is
  // visible.
  if (changed && changed->empty()) return;
  shownTime_ = now;
  if (!changed) {
    update();
    return;
  }
  QRegion region;
  // A pixel around each key for its antialiased edge.
  for (const QRectF& key : *changed) region += key.toAlignedRect().adjusted(-1, -1, 1, 1);
  // The paint event redraws at shownTime_ and Qt clips it to this region, so shownTime_ has to be
  // set before the update.
  update(region);
}

void AmbrelSignatureBackdrop::paintEvent(QPaintEvent*) {
  QPainter p(this);
  AmbrelSignature::draw(style_.slug, p, QSizeF(size()), drawingTime(), style_.accent, style_.second);
}

void AmbrelSignatureBackdrop::showEvent(QShowEvent*) {
  if (!animated_) return;
  // Shown again: the whole picture is painted, as of now.
  shownTime_ = clock_();
  timer_.start();
}

void AmbrelSignatureBackdrop::hideEvent(QHideEvent*) { timer_.stop(); }

AmbrelGlyphBackdrop::AmbrelGlyphBackdrop(QColor accent, QWidget* parent) : QWidget(parent), accent_(accent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

std::vector<AmbrelGlyphBackdrop::Copy> AmbrelGlyphBackdrop::copies(QSizeF size) {
  // For a band 400 by 100, s is 160: the copies start at x 248, 180.8 and 113.6 and y -28.8, -9.6
  // and 9.6, so they run over the band's edges and are cut there.
  const double W = size.width(), H = size.height(), s = 1.6 * H;
  const double opacity[] = {0.22, 0.14, 0.08};
  std::vector<Copy> result;
  for (int i = 0; i < 3; ++i)
    result.push_back({QRectF(W - s * (0.95 + 0.42 * i), s * (0.12 * i - 0.18), s, s), opacity[i]});
  return result;
}

void AmbrelGlyphBackdrop::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  for (const Copy& copy : copies(QSizeF(size()))) {
    p.save();
    p.setOpacity(copy.opacity);
    QPainterPath clip;
    clip.addRoundedRect(copy.rect, 40, 40);
    p.setClipPath(clip);
    if (auto icon = AmbrelAppIcon::image(static_cast<int>(copy.rect.width()))) {
      // Desaturated and multiplied by the accent.
      QImage tinted = icon->toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
      // Grayscale8 has no alpha, so the grey copy is opaque. The image called tinted keeps the
      // icon's own alpha, and DestinationIn uses it below to cut the shape out again.
      QImage grey = tinted.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32_Premultiplied);
      QPainter t(&grey);
      t.setCompositionMode(QPainter::CompositionMode_Multiply);
      t.fillRect(grey.rect(), accent_);
      t.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      t.drawImage(0, 0, tinted);
      t.end();
      p.drawImage(copy.rect, grey);
    } else {
      p.fillPath(clip, accent_);
    }
    p.restore();
  }
}
