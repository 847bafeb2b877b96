/*
 * Stacks the program's details over a form made by the caller and works out how tall the window
 * around them should be. The heights of the two parts are measured separately and added; the
 * caller passes the sum to aboutHeight, which limits it to the screen.
 */
#include "AmbrelAccount/views/TLAboutView.h"

#include <QVBoxLayout>
#include <algorithm>

#include "AmbrelAccount/views/AmbrelAppIcon.h"
#include "AmbrelAccount/views/AmbrelAppInfo.h"
#include "AmbrelAccount/views/AmbrelFont.h"
#include "AmbrelAccount/views/AmbrelLabel.h"
#include "AmbrelAccount/views/AmbrelPalette.h"
#include "AmbrelAccount/views/AmbrelViewParts.h"

using AmbrelFont::TextStyle;

int TLAboutView::aboutHeight(int fit, std::optional<int> availableHeight) {
  // Leaves 40 of the screen free but never goes below 320: an available height of 1040 gives 1000,
  // one of 300 gives 320. Without a screen the limit is 728.
  const int room = availableHeight ? std::max(*availableHeight - 40, 320) : 728;
  // The initial height is limited by the room as well.
  return std::min(room, fit > 0 ? fit : kInitialHeight);
}

TLAboutView::TLAboutView(QWidget* form, QWidget* parent) : QWidget(parent), form_(form) {
  const AmbrelAppInfo info = AmbrelAppInfo::current();
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  header_ = new QWidget(this);
  auto* block = new QVBoxLayout(header_);
  block->setContentsMargins(24, 34, 24, 16);
  block->setSpacing(6);
  block->addWidget(new AmbrelAppIcon(96, header_), 0, Qt::AlignHCenter);
  name_ = new AmbrelLabel(QString::fromStdString(info.appName()),
                          AmbrelFont::avenir(TextStyle::title2, AmbrelFont::Weight::semibold), AmbrelPalette::primary(),
                          Qt::AlignCenter, true, header_);
  block->addWidget(name_);
  version_ = new AmbrelLabel(QString::fromStdString(info.versionLine()), AmbrelFont::avenir(TextStyle::callout),
                             AmbrelPalette::secondary(), Qt::AlignCenter, true, header_);
  block->addWidget(version_);
  if (!info.copyright.empty()) {
    notice_ = new AmbrelLabel(QString::fromStdString(info.copyright), AmbrelFont::avenir(TextStyle::caption),
                              AmbrelPalette::secondary(), Qt::AlignCenter, true, header_);
    block->addWidget(notice_);
  }
  root->addWidget(header_);
  // The view takes over the form, which is deleted with it.
  form->setParent(this);
  // Only the form stretches, so extra height goes to it and not to the header.
  root->addWidget(form, 1);
}

int TLAboutView::fittingHeight(int width) const {
  return header_->heightForWidth(width) + AmbrelViewParts::formHeight(form_, width);
}
