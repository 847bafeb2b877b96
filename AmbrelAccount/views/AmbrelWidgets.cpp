/*
 * Implements a scroll area that decides on each resize whether it needs its bar, a close button
 * whose mouse and key paths end in the same click, and a link that opens its address through
 * AmbrelURLOpener. The scroll's measured height also serves the windows, which size themselves by
 * it through AmbrelViewParts::formHeight.
 */
#include "AmbrelAccount/views/AmbrelWidgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>

#include "AmbrelAccount/views/AmbrelFont.h"
#include "AmbrelAccount/views/AmbrelPalette.h"
#include "AmbrelAccount/views/AmbrelURLOpener.h"

AmbrelFittingScroll::AmbrelFittingScroll(QWidget* content, QWidget* parent) : QScrollArea(parent), content_(content) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidget(content);
  viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
}

int AmbrelFittingScroll::naturalHeight(int width) const {
  // Wrapped text gets taller as the width shrinks, so the height for this width counts where the
  // content offers one; the size hint knows nothing of the width.
  if (content_->hasHeightForWidth()) return content_->heightForWidth(width);
  return content_->sizeHint().height();
}

bool AmbrelFittingScroll::scrolls() const { return verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn; }

QSize AmbrelFittingScroll::sizeHint() const { return {width(), naturalHeight(width())}; }

void AmbrelFittingScroll::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  choose();
}

void AmbrelFittingScroll::choose() {
  // Measured at the full width: the width never makes the content scroll.
  const bool tall = naturalHeight(width()) > height();
  const auto policy = tall ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  // A policy change resizes the viewport, which brings another resize event and so another call of
  // this method. Comparing first ends that round, and measuring at the outer width gives the same
  // answer with or without the bar.
  if (verticalScrollBarPolicy() != policy) setVerticalScrollBarPolicy(policy);
  // Content that fits again must not stay shifted by an earlier scroll position.
  if (!tall) verticalScrollBar()->setValue(0);
}

AmbrelCloseButton::AmbrelCloseButton(std::function<void()> action, QWidget* parent) : QAbstractButton(parent) {
  setFixedSize(56, 56);
  setAccessibleName("Close");
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  // The action is called unchecked, so it must not be empty; AmbrelViewParts::header makes the
  // button only when it has one.
  QObject::connect(this, &QAbstractButton::clicked, this, [action] { action(); });
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // The button never takes the focus, so the key has to work from anywhere in the window.
  escape->setContext(Qt::WindowShortcut);
  QObject::connect(escape, &QShortcut::activated, this, [this] { click(); });
}

// The mouse target is the middle 44 of the 56, leaving 6 on each side; it is far larger than the
// disc of 22 that is drawn. The Escape key's click does not pass through here.
bool AmbrelCloseButton::hitButton(const QPoint& pos) const { return QRect(6, 6, 44, 44).contains(pos); }

void AmbrelCloseButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF disc(28 - 11, 28 - 11, 22, 22);
  // The shadow, one point down.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 40));
  p.drawEllipse(disc.translated(0, 1).adjusted(-1, -1, 1, 1));
  p.setBrush(QColor(255, 255, 255, 235));
  p.drawEllipse(disc);
  p.setPen(QPen(QColor(0, 0, 0, 191), 2.2, Qt::SolidLine, Qt::RoundCap));
  const QPointF c = disc.center();
  const double a = 4.5;
  p.drawLine(c + QPointF(-a, -a), c + QPointF(a, a));
  p.drawLine(c + QPointF(-a, a), c + QPointF(a, -a));
}

AmbrelPrivacyLink::AmbrelPrivacyLink(const std::string& url, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 0, 0);
  auto* button = new QPushButton("Privacy Policy", this);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(AmbrelFont::avenir(AmbrelFont::TextStyle::caption));
  const QColor c = AmbrelPalette::secondary();
  button->setStyleSheet(QString("QPushButton { border: none; padding: 2px; color: rgba(%1, %2, %3, %4); }")
                            .arg(c.red())
                            .arg(c.green())
                            .arg(c.blue())
                            .arg(c.alpha()));
  // The address is captured by value, since the click comes long after the constructor's argument
  // is gone.
  QObject::connect(button, &QPushButton::clicked, this, [url] { AmbrelURLOpener::open(url); });
  row->addWidget(button, 0, Qt::AlignHCenter);
  button_ = button;
}
