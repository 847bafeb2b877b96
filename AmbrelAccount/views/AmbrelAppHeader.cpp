/*
 * Draws a band with the application's icon and name over one of two backdrops, and swaps the
 * backdrop on a long press. rebuild() takes the name, colours and variant from their sources and
 * applies them; it runs at construction, on account notices and after a swap. The variant is a
 * setting common to all bands, so a list of live bands lets one press update them all.
 */
#include "AmbrelAccount/views/AmbrelAppHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "AmbrelAccount/AmbrelAccount.h"
#include "AmbrelAccount/views/AmbrelAppIcon.h"
#include "AmbrelAccount/views/AmbrelAppInfo.h"
#include "AmbrelAccount/views/AmbrelBackdrops.h"
#include "AmbrelAccount/views/AmbrelFont.h"
#include "AmbrelAccount/views/AmbrelSignature.h"
#include "AmbrelAccount/views/AmbrelViewSettings.h"

namespace {
// Holds plain pointers without owning them: the constructor adds a band and the destructor removes
// it. There is no lock, so bands belong on one thread.
std::vector<AmbrelAppHeader*>& bands() {
  static std::vector<AmbrelAppHeader*> all;
  return all;
}

// The fade from the band's colour on the leading side to nothing.
class Fade : public QWidget {
 public:
  explicit Fade(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  QColor color;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(0, 0, width(), 0);
    QColor from = color, to = color;
    from.setAlphaF(0.85f);
    to.setAlphaF(0);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(rect(), g);
  }
};

// The name: white, at most two lines, shrinking to 0.6 of its size to fit.
class NameLabel : public QLabel {
 public:
  explicit NameLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
  }
  // Tries the full size first and goes down in steps of 0.05, so a 20-point font is tried at 20,
  // 19, 18 and so on. The width test catches a single long word that wrapping cannot break. If no
  // size fits, the last one tried stays and the height limit still holds the label to about two
  // lines.
  void fit() {
    const QFont full = AmbrelFont::avenir(AmbrelFont::TextStyle::title2, AmbrelFont::Weight::semibold);
    QFont font = full;
    // Before the first layout the width may be zero; 1 keeps the measuring box valid.
    const int width = std::max(1, contentsRect().width());
    for (double scale = 1.0; scale >= 0.6; scale -= 0.05) {
      font.setPointSizeF(full.pointSizeF() * scale);
      const QFontMetricsF m(font);
      const QRectF box = m.boundingRect(QRectF(0, 0, width, 10000), Qt::TextWordWrap, text());
      if (box.height() <= 2 * m.lineSpacing() + 0.5 && box.width() <= width) break;
    }
    setFont(font);
    setMaximumHeight(static_cast<int>(std::ceil(2 * QFontMetricsF(font).lineSpacing())) + 2);
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    fit();
  }
};
}  // namespace

AmbrelAppHeader::AmbrelAppHeader(AmbrelAccount& account, bool reduceMotion, QWidget* parent)
    : QWidget(parent), account_(account), reduceMotion_(reduceMotion) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(24, 24, 56, 24);
  row->setSpacing(16);
  icon_ = new AmbrelAppIcon(72, this);
  row->addWidget(icon_, 0, Qt::AlignVCenter);
  name_ = new NameLabel(this);
  row->addWidget(name_, 1, Qt::AlignVCenter);
  fade_ = new Fade(this);
  press_.setSingleShot(true);
  press_.setInterval(kLongPressMs);
  // Never before the half second: a coarse timer may fire 5 % early.
  press_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&press_, &QTimer::timeout, this, [this] { completeLongPress(); });
  bands().push_back(this);
  rebuild();
  observation_ = AmbrelObservation(account_, [this] { rebuild(); });
}

// Without this, a later long press on another band would call rebuild() on a destroyed one.
AmbrelAppHeader::~AmbrelAppHeader() { std::erase(bands(), this); }

QString AmbrelAppHeader::nameText() const { return name_->text(); }

void AmbrelAppHeader::rebuild() {
  const AmbrelSignature style = AmbrelSignature::style(account_.app());
  background_ = style.background;
  const QString name = QString::fromStdString(AmbrelAppInfo::current().appName());
  name_->setText(name);
  // New text need not cause a resize, so the fit is repeated here as well as in resizeEvent().
  static_cast<NameLabel*>(name_)->fit();
  setAccessibleName(name);
  const bool glyphs = AmbrelViewSettings::headerVariant() == "B";
  // The backdrop is replaced only on first use or when the variant changed, so an ordinary account
  // notice leaves the present one running.
  if (!backdrop_ || glyphs != glyphs_) {
    delete backdrop_;
    glyphs_ = glyphs;
    if (glyphs)
      backdrop_ = new AmbrelGlyphBackdrop(style.accent, this);
    else
      backdrop_ = new AmbrelSignatureBackdrop(style, !reduceMotion_, this);
    backdrop_->setGeometry(rect());
    // Back to front: the backdrop, the fade, the icon and the name.
    backdrop_->lower();
    fade_->stackUnder(icon_);
    // Qt does not show a child added to a visible parent by itself; before the band is first
    // shown, the child simply appears with it.
    if (isVisible()) backdrop_->show();
  }
  static_cast<Fade*>(fade_)->color = background_;
  fade_->setGeometry(rect());
  update();
}

void AmbrelAppHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), background_);
}

void AmbrelAppHeader::resizeEvent(QResizeEvent*) {
  if (backdrop_) backdrop_->setGeometry(rect());
  fade_->setGeometry(rect());
}

// Starts the long press. It completes only if the timer runs out before a release, or before the
// pointer strays too far.
void AmbrelAppHeader::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  pressAt_ = e->position();
  press_.start();
}

void AmbrelAppHeader::mouseMoveEvent(QMouseEvent* e) {
  // Distance is measured from where the press began, not from the last move, so slow drift counts
  // too: 3 across and 4 down is 5.
  const QPointF d = e->position() - pressAt_;
  if (press_.isActive() && std::hypot(d.x(), d.y()) > kLongPressSlop) press_.stop();
}

void AmbrelAppHeader::mouseReleaseEvent(QMouseEvent*) { press_.stop(); }

void AmbrelAppHeader::completeLongPress() {
  // Anything other than "B" turns into "B", so the first press always changes the variant.
  AmbrelViewSettings::setHeaderVariant(AmbrelViewSettings::headerVariant() == "B" ? "A" : "B");
  // This band is in the list too. rebuild() must not create or destroy a band, as that would
  // change the list during the loop.
  for (AmbrelAppHeader* band : bands()) band->rebuild();
}
