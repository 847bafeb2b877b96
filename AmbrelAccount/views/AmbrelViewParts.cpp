/*
 * Builds the shared pieces of the account views and keeps the foot of a column in step with the
 * service. The foot remembers the values its widgets were made from and replaces a widget only
 * when its value differs, so it can be updated often. Its pointers are plain ones, so its owner
 * must call forget when the column is destroyed, before the next update.
 */
#include "AmbrelAccount/views/AmbrelViewParts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "AmbrelAccount/views/AmbrelAccountView.h"
#include "AmbrelAccount/AmbrelAccount.h"
#include "AmbrelAccount/views/AmbrelAppHeader.h"
#include "AmbrelAccount/views/AmbrelMoreApps.h"
#include "AmbrelAccount/views/AmbrelSignInView.h"
#include "AmbrelAccount/views/AmbrelWidgets.h"

void AmbrelFoot::update(AmbrelAccount& account, QVBoxLayout* column, QWidget* after) {
  QWidget* parent = after->parentWidget();
  const auto apps = account.otherApps();
  // With an empty list no grid exists, so this branch runs at each update; deleting a null pointer
  // does nothing.
  if (!moreApps_ || apps != shownApps_) {
    delete moreApps_;
    moreApps_ = nullptr;
    shownApps_ = apps;
    if (!apps.empty()) {
      moreApps_ = new AmbrelMoreApps(account, apps, parent);
      // `after` must already be in the column: the index of an absent widget is -1, which would
      // put the grid at the very top.
      column->insertWidget(column->indexOf(after) + 1, moreApps_);
    }
  }
  const std::string privacy = account.privacyURL();
  if (!privacy_ || privacy != shownPrivacy_) {
    delete privacy_;
    shownPrivacy_ = privacy;
    privacy_ = new AmbrelPrivacyLink(privacy, parent);
    column->addWidget(privacy_);
  }
}

// Clears without deleting, because the column has already deleted its child widgets. The next
// update then builds both afresh.
void AmbrelFoot::forget() {
  moreApps_ = privacy_ = nullptr;
  shownApps_.clear();
  shownPrivacy_.clear();
}

namespace AmbrelViewParts {

QWidget* header(AmbrelAccount& account, std::function<void()> close, AmbrelAppHeader** band,
                AmbrelCloseButton** closeButton, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* grid = new QGridLayout(holder);
  grid->setContentsMargins(0, 0, 0, 0);
  *band = new AmbrelAppHeader(account, false, holder);
  grid->addWidget(*band, 0, 0);
  if (close) {
    *closeButton = new AmbrelCloseButton(std::move(close), holder);
    // The same grid cell as the band: the button lies over it and takes no room of its own.
    grid->addWidget(*closeButton, 0, 0, Qt::AlignTop | Qt::AlignRight);
  }
  return holder;
}

QWidget* column(int spacing, QMargins padding, QVBoxLayout** block, QWidget* parent) {
  auto* outer = new QWidget(parent);
  auto* row = new QHBoxLayout(outer);
  row->setContentsMargins(0, 0, 0, 0);
  auto* inner = new QWidget(outer);
  inner->setMaximumWidth(560);
  inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  *block = new QVBoxLayout(inner);
  (*block)->setContentsMargins(padding);
  (*block)->setSpacing(spacing);
  row->addStretch(0);
  // The inner widget alone has a stretch factor, so it grows first, up to its maximum; only what
  // is left goes to the two sides. At 700 wide it gets 560 with 70 on either side, at 460 it gets
  // everything.
  row->addWidget(inner, 1);
  row->addStretch(0);
  return outer;
}

void setTextColor(QPushButton* button, const QColor& c) {
  // The disabled colour has half the alpha: 255 becomes 127.
  button->setStyleSheet(QString("QPushButton { border: none; padding: 0px; color: rgba(%1, %2, %3, %4); }"
                                " QPushButton:disabled { color: rgba(%1, %2, %3, %5); }")
                            .arg(c.red())
                            .arg(c.green())
                            .arg(c.blue())
                            .arg(c.alpha())
                            .arg(c.alpha() / 2));
}

QPushButton* textButton(const QString& title, const QFont& font, const QColor& color, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setFlat(true);
  button->setFont(font);
  button->setCursor(Qt::PointingHandCursor);
  setTextColor(button, color);
  return button;
}

int formHeight(QWidget* form, int width) {
  if (auto* view = dynamic_cast<AmbrelAccountView*>(form)) {
    // An account view that currently shows a sign-in view is measured by that inner view's scroll.
    if (view->signInView()) return view->signInView()->scroll()->naturalHeight(width);
    if (view->scroll()) return view->scroll()->naturalHeight(width);
  } else if (auto* signIn = dynamic_cast<AmbrelSignInView*>(form)) {
    return signIn->scroll()->naturalHeight(width);
  }
  // Zero means unknown; the panel's height calculation then falls back to its initial height.
  return 0;
}

}  // namespace AmbrelViewParts
