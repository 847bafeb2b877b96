/*
 * Draws the form's buttons by hand and frames its text fields. The buttons work alike: setBusy()
 * shows a child spinner and repaints, and the paint event leaves out what the spinner covers,
 * while the size hints ignore the busy state so the layout stays still. In the provider button,
 * fittedFont() and logoRect() decide the layout for both the painting and the spinner's place, so
 * the two stay aligned.
 */
#include "AmbrelAccount/views/AmbrelControls.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "AmbrelAccount/views/AmbrelFont.h"
#include "AmbrelAccount/views/AmbrelPalette.h"
#include "AmbrelAccount/views/AmbrelSpinner.h"
#include "AmbrelAccount/views/GoogleGMark.h"

namespace {
// Takes pixels and sets points for a 96-dot desktop: 13 becomes 9.75 points.
QFont providerFont(double size) {
  QFont font;
  font.setFamily("DejaVu Sans");
  font.setWeight(QFont::DemiBold);
  font.setPointSizeF(size * 72.0 / 96.0);
  return font;
}

void centre(QWidget* child, const QRect& in) {
  // QRect::center() rounds down because its right edge is left + width - 1; the 1 makes up for it.
  // A 16-wide child in a width of 100 gets 49 - 8 + 1 = 42, which is (100 - 16) / 2.
  child->move(in.center().x() - child->width() / 2 + 1, in.center().y() - child->height() / 2 + 1);
}
}  // namespace

RowButton::RowButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent), spinner_(new AmbrelSpinner(Qt::white, 16, this)) {
  setText(title);
  setFont(AmbrelFont::avenir(AmbrelFont::TextStyle::callout, AmbrelFont::Weight::semibold));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  spinner_->hide();
}

// Changes the look alone: the button goes on taking clicks until its view disables it.
void RowButton::setBusy(bool busy) {
  busy_ = busy;
  spinner_->setVisible(busy);
  update();
}

QSize RowButton::sizeHint() const {
  const QFontMetrics m(font());
  // 12 on either side of the title. minimumSizeHint() returns the same, so a layout does not
  // squeeze the title.
  return {m.horizontalAdvance(text()) + 24, std::max(32, m.height())};
}

void RowButton::resizeEvent(QResizeEvent*) { centre(spinner_, rect()); }

void RowButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.5);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 8, 8);
  p.fillPath(shape, isDown() ? AmbrelPalette::accent().darker(115) : AmbrelPalette::accent());
  if (busy_) return;  // the title keeps its room; the spinner turns in its place
  p.setPen(Qt::white);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text());
}

void FieldBorder(QLineEdit* field) {
  const QColor line = AmbrelPalette::withAlpha(AmbrelPalette::secondary(), 0.4);
  field->setMinimumHeight(32);
  field->setFrame(false);
  // This replaces any style sheet the field had. The alpha is passed as 0 to 255, the scale
  // QColor::alpha() returns.
  field->setStyleSheet(QString("QLineEdit { border: 1px solid rgba(%1, %2, %3, %4); border-radius: 8px;"
                               " padding: 0px 10px; background: transparent; }")
                           .arg(line.red())
                           .arg(line.green())
                           .arg(line.blue())
                           .arg(line.alpha()));
}

ProviderButton::ProviderButton(Kind kind, QWidget* parent)
    : QAbstractButton(parent),
      kind_(kind),
      spinner_(new AmbrelSpinner(kind == Kind::apple ? QColor(Qt::white) : googleTextColor(), 16, this)) {
  setText(kind == Kind::apple ? "Continue with Apple" : "Continue with Google");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  spinner_->hide();
}

void ProviderButton::setBusy(bool busy) {
  busy_ = busy;
  spinner_->setVisible(busy);
  update();
}

QSize ProviderButton::sizeHint() const {
  const QFontMetrics m(providerFont(13));
  // 8 at each end, the 16-wide logo, a gap of 6 and the title at its full size of 13.
  return {16 + 16 + 6 + m.horizontalAdvance(text()), 32};
}

// Far below the hint, so a narrow form can shrink the button; the title then gets smaller and is
// finally elided.
QSize ProviderButton::minimumSizeHint() const { return {60, 32}; }

// Steps down by 0.25 from 13 until the title fits. If it never does, the loop ends at 10.25, just
// under the limit, and the max() lifts that back to 13 * 0.8 = 10.4.
QFont ProviderButton::fittedFont() const {
  const double room = width() - 16 - 16 - 6;
  double size = 13;
  while (size > 13 * 0.8 && QFontMetricsF(providerFont(size)).horizontalAdvance(text()) > room) size -= 0.25;
  return providerFont(std::max(size, 13 * 0.8));
}

// Centres logo, gap and title as one group. With a width of 300 and a title 130 wide the content
// is 152, so the logo starts at 74.
QRectF ProviderButton::logoRect() const {
  const QFont font = fittedFont();
  const double textWidth =
      std::min<double>(QFontMetricsF(font).horizontalAdvance(text()), std::max(0, width() - 16 - 16 - 6));
  const double content = 16 + 6 + textWidth;
  const double x = (width() - content) / 2;
  return QRectF(x, (height() - 16) / 2.0, 16, 16);
}

void ProviderButton::resizeEvent(QResizeEvent*) {
  const QRectF logo = logoRect();
  // The position depends on the width and the title, and the title is set in the constructor, so
  // following resizes is enough.
  spinner_->move(static_cast<int>(logo.x()), static_cast<int>(logo.y()));
}

void ProviderButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.5);
  // Half a pixel in, so that the 1-wide outline covers whole pixels and is not cut at the widget's
  // edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, 6, 6);
  const bool apple = kind_ == Kind::apple;
  p.fillPath(shape, apple ? QColor(Qt::black) : QColor(Qt::white));
  if (!apple) {
    p.setPen(QPen(googleBorder(), 1));
    p.drawPath(shape);
  }
  const QRectF logo = logoRect();
  if (!busy_) {
    if (apple) {
      // A plain apple: the fruit and its leaf.
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(logo.x() + 1.5, logo.y() + 4, 13, 12));
      p.drawEllipse(QRectF(logo.x() + 7.5, logo.y() + 0.5, 4, 4.5));
    } else {
      GoogleGMark::paint(p, logo);
    }
  }
  const QFont font = fittedFont();
  p.setFont(font);
  p.setPen(apple ? QColor(Qt::white) : googleTextColor());
  // A title that fills its room puts the logo at 8 to 24, which leaves width - 38 here, the same
  // room fittedFont() measured against. Eliding matters once the smallest font is still too wide.
  const QRectF textBox(logo.right() + 6, 0, std::max(0.0, width() - logo.right() - 6 - 8), height());
  p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetricsF(font).elidedText(text(), Qt::ElideRight, textBox.width()));
}
