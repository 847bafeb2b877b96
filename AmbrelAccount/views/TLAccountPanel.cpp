/*
 * Keeps a frameless tool window under the top edge of its parent's content and as tall as its form
 * needs. The size and position rules are pure functions of the measured values; place and refit
 * feed them with the current geometry. The panel never ends itself: a close or a vanished parent
 * is reported through callbacks, and the bridge hides and deletes it.
 */
#include "AmbrelAccount/views/TLAccountPanel.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "AmbrelAccount/TLAccountBridge.h"

int TLAccountPanel::fittedHeight(int fit, std::optional<int> parentContentTop, std::optional<QRect> available) {
  const QRect area = available.value_or(QRect(0, 0, 1024, 768));
  // QRect::bottom() is the last row inside, hence the +1. On an area from 0 to 1040 with the
  // parent's content at 200, the room is 1040 - 200 - 12 = 828; without a parent it is 1040 - 40 =
  // 1000.
  const int room = parentContentTop ? area.bottom() + 1 - *parentContentTop - 12 : area.height() - 40;
  // A parent low on the screen can leave little room: with its content at 900 only 128 remain, and
  // the limit becomes 320. A form shorter than the limit keeps its own height.
  return std::min(fit > 0 ? fit : kInitialHeight, std::max(room, 320));
}

QRect TLAccountPanel::placement(int height, std::optional<QRect> parentContent, bool visible, QRect current,
                                std::optional<QRect> available) {
  // With a parent the place depends on the parent alone, and `visible` has no effect. Without one,
  // a hidden panel is centred on the screen and a visible one keeps its top left corner, so a
  // refit does not move it from where the user put it.
  if (parentContent) {
    const double x = parentContent->x() + parentContent->width() / 2.0 - kWidth * 0.5;
    return QRect(static_cast<int>(std::round(x)), parentContent->y(), kWidth, height);
  }
  if (!visible) {
    const QRect area = available.value_or(QRect(0, 0, 1024, 768));
    return QRect(area.x() + (area.width() - kWidth) / 2, area.y() + (area.height() - height) / 2, kWidth, height);
  }
  return QRect(current.x(), current.y(), kWidth, height);
}

TLAccountPanel::TLAccountPanel(QWidget* parentWindow, QWidget* content, std::function<int(int)> fitting,
                               std::function<void()> closeRequest, std::function<void()> parentGone)
    : QWidget(parentWindow, Qt::Tool | Qt::FramelessWindowHint),
      parent_(parentWindow),
      content_(content),
      fitting_(std::move(fitting)),
      closeRequest_(std::move(closeRequest)),
      parentGone_(std::move(parentGone)) {
  setObjectName(TLAccountBridge::kWindowIdentifier);
  // Qt must not delete the panel on close, since the bridge does so itself.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  content->setParent(this);
  layout->addWidget(content);
  resize(kWidth, kInitialHeight);
  auto* closeKey = new QShortcut(QKeySequence::Close, this);
  closeKey->setContext(Qt::WindowShortcut);
  // Goes through close(), so the key takes the same path as any other close request.
  QObject::connect(closeKey, &QShortcut::activated, this, [this] { close(); });
  // The panel follows its window.
  if (parent_) parent_->installEventFilter(this);
}

TLAccountPanel::~TLAccountPanel() {
  if (parent_) parent_->removeEventFilter(this);
}

std::optional<QRect> TLAccountPanel::parentContent() const {
  if (!parent_) return std::nullopt;
  // The content's top left in screen coordinates, without the window's title bar.
  return QRect(parent_->mapToGlobal(QPoint(0, 0)), parent_->size());
}

std::optional<QRect> TLAccountPanel::availableArea() const {
  QScreen* screen = parent_ ? parent_->screen() : QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  return screen->availableGeometry();
}

void TLAccountPanel::place(bool initial) {
  const auto content = parentContent();
  const int h = fittedHeight(fitting_(kWidth), content ? std::optional<int>(content->y()) : std::nullopt,
                             availableArea());
  // The first placement counts as not visible, so that a panel without a parent is centred.
  setGeometry(placement(h, content, !initial && isVisible(), geometry(), availableArea()));
}

void TLAccountPanel::refit() {
  const auto content = parentContent();
  const int h = fittedHeight(fitting_(kWidth), content ? std::optional<int>(content->y()) : std::nullopt,
                             availableArea());
  // Small or no differences leave the geometry alone, as needsRefit decides.
  if (needsRefit(h, height())) setGeometry(placement(h, content, isVisible(), geometry(), availableArea()));
}

void TLAccountPanel::closeEvent(QCloseEvent* event) {
  // Never closed for good: the bridge hides it and lets it go.
  event->ignore();
  // The ignored event leaves the panel open; it disappears only because this request makes the
  // bridge hide it.
  if (closeRequest_) closeRequest_();
}

bool TLAccountPanel::eventFilter(QObject* watched, QEvent* event) {
  // The call is queued on the panel itself, so Qt drops it if the panel is deleted first.
  if (watched == parent_ && (event->type() == QEvent::Hide || event->type() == QEvent::Destroy) && parentGone_) {
    // Runs after this filter returns: the handler lets the panel go.
    QMetaObject::invokeMethod(this, [this] { if (parentGone_) parentGone_(); }, Qt::QueuedConnection);
  } else if (watched == parent_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    const auto content = parentContent();
    // Only the position follows the parent; the height is kept until the next refit.
    if (content) setGeometry(placement(height(), content, true, geometry(), availableArea()));
  }
  // The filter only watches: the parent still receives its events.
  return QWidget::eventFilter(watched, event);
}
