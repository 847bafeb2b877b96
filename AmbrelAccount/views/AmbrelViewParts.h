#pragma once
// Pieces both account views are built from: the header band with the close
// button over its top-trailing corner, the centred column of at most 560, and
// the bezel-less text button.

#include <QColor>
#include <QFont>
#include <QPushButton>
#include <functional>
#include <string>
#include <vector>

#include "AmbrelAccount/AmbrelOtherApp.h"

class AmbrelAccount;
class AmbrelAppHeader;
class AmbrelCloseButton;
class QVBoxLayout;

// The other apps' grid and the privacy link at the foot of a view's column,
// made again only when the service's lists change.
class AmbrelFoot {
 public:
  // The grid follows `after` in `column`; the link ends the column.
  void update(AmbrelAccount& account, QVBoxLayout* column, QWidget* after);
  // The widgets are gone with their column.
  void forget();
  QWidget* moreApps() const { return moreApps_; }

 private:
  QWidget* moreApps_ = nullptr;
  std::vector<AmbrelOtherApp> shownApps_;
  QWidget* privacy_ = nullptr;
  std::string shownPrivacy_;
};

namespace AmbrelViewParts {
// The header band; with an action, the close button over its corner.
QWidget* header(AmbrelAccount& account, std::function<void()> close, AmbrelAppHeader** band,
                AmbrelCloseButton** closeButton, QWidget* parent);
// A column of `spacing`, padded, at most 560 wide with its padding, centred in
// the full width; `block` receives the column's layout.
QWidget* column(int spacing, QMargins padding, QVBoxLayout** block, QWidget* parent);
QPushButton* textButton(const QString& title, const QFont& font, const QColor& color, QWidget* parent);
void setTextColor(QPushButton* button, const QColor& color);
// The natural height of a sign-in or account view at `width`.
int formHeight(QWidget* form, int width);
}  // namespace AmbrelViewParts
