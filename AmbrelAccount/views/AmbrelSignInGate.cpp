/*
 * Lays an account button over a content widget and decides when the account sheet opens. A click,
 * a sheet request, the end of a deferral and the launch check all lead to present(), which opens
 * the sheet or replaces an open one. changed() compares the account with the remembered
 * wasSignedIn_ and wasDeferring_, so that it acts on transitions and not on every announcement.
 * sheet_ turns null by itself when the sheet is deleted, which makes it the test for an open
 * sheet.
 */
#include "AmbrelAccount/views/AmbrelSignInGate.h"

#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "AmbrelAccount/AmbrelAccount.h"
#include "AmbrelAccount/views/AmbrelAccountView.h"
#include "AmbrelAccount/views/AmbrelFont.h"
#include "AmbrelAccount/views/AmbrelSignInView.h"
#include "AmbrelAccount/views/AmbrelViewParts.h"

namespace {
// The sheet: the close request and Escape only close it once someone is
// signed in; the view's done action always does.
class GateSheet : public QDialog {
 public:
  GateSheet(QWidget* parent, AmbrelAccount& account) : QDialog(parent), account_(account) {}
  // Names the base version to skip the check in the override below; Escape and the close request
  // come in through the virtual reject().
  void finish() { QDialog::reject(); }
  void reject() override {
    if (!account_.needsSignIn()) QDialog::reject();
  }

 private:
  AmbrelAccount& account_;
};
}  // namespace

AmbrelSignInGate::AmbrelSignInGate(QWidget* content, std::string app, std::string scheme, AmbrelAccount& account,
                                   Qt::Alignment buttonAlignment, QWidget* parent)
    : QWidget(parent),
      account_(account),
      app_(std::move(app)),
      scheme_(std::move(scheme)),
      alignment_(buttonAlignment),
      content_(content),
      button_(new QToolButton(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  content->setParent(this);
  layout->addWidget(content);
  button_->setAutoRaise(true);
  button_->setAccessibleName("Account");
  button_->setFixedSize(32, 32);
  button_->setStyleSheet("QToolButton { border: none; color: rgba(255, 255, 255, 217); font-size: 20px; }");
  QObject::connect(button_, &QToolButton::clicked, this, [this] { present(); });
  // Both are seeded before the first changed(), so the state found at construction does not count
  // as a transition.
  wasSignedIn_ = account_.isSignedIn();
  wasDeferring_ = account_.deferLaunchSheet();
  changed();
  observation_ = AmbrelObservation(account_, [this] { changed(); });
}

void AmbrelSignInGate::changed() {
  button_->setVisible(!account_.buttonInToolbar());
  // A figure in a circle: filled while signed in.
  button_->setText(account_.isSignedIn() ? QString::fromUtf8("\xe2\x97\x89") : QString::fromUtf8("\xe2\x97\x8b"));
  button_->raise();
  const bool signedIn = account_.isSignedIn();
  // A sign-out before the first show is left to showEvent(), which makes its own check.
  if (wasSignedIn_ && !signedIn && checkedAtLaunch_) presentAtLaunch();
  wasSignedIn_ = signedIn;
  if (account_.sheetRequested()) {
    // The request is used up before the sheet opens, so the next changed() does not open it again.
    account_.setSheetRequested(false);
    present();
  }
  const bool deferring = account_.deferLaunchSheet();
  // Only the end of a deferral counts, and only if presentAtLaunch() had held a sheet back; the
  // sign-in state is tested again because it may have changed meanwhile.
  if (wasDeferring_ && !deferring && launchSheetPending_) {
    launchSheetPending_ = false;
    if (account_.needsSignIn()) present();
  }
  wasDeferring_ = deferring;
}

void AmbrelSignInGate::showEvent(QShowEvent*) {
  account_.configure_app_scheme(app_, scheme_);
  // A widget can be shown many times: the scheme is configured at each show, the launch check made
  // once.
  if (checkedAtLaunch_) return;
  checkedAtLaunch_ = true;
  if (account_.needsSignIn()) {
    presentAtLaunch();
    return;
  }
  QPointer<AmbrelSignInGate> self = this;
  account_.sessionEndedAtLaunch([self](bool ended) {
    if (self && ended) self->presentAtLaunch();
  });
}

void AmbrelSignInGate::presentAtLaunch() {
  QPointer<AmbrelSignInGate> self = this;
  QTimer::singleShot(kLaunchDelayMs, Qt::PreciseTimer, this, [self] {
    // Tested after the delay, since within those 400 ms someone may have signed in or opened the
    // sheet by the button.
    if (!self || !self->account_.needsSignIn() || self->sheet_) return;
    if (self->account_.deferLaunchSheet()) {
      self->launchSheetPending_ = true;
      return;
    }
    self->present();
  });
}

void AmbrelSignInGate::present() {
  if (!sheet_) {
    openSheet();
    return;
  }
  // Closed and opened again on the next turn, with fresh content.
  static_cast<GateSheet*>(sheet_.data())->finish();
  QPointer<AmbrelSignInGate> self = this;
  // Closing deletes the sheet through the event loop, so sheet_ is still set right after finish().
  // If two calls come in one turn, the later timer finds the new sheet and leaves it alone.
  QTimer::singleShot(0, this, [self] {
    if (self && !self->sheet_) self->openSheet();
  });
}

void AmbrelSignInGate::openSheet() {
  AmbrelFont::loadFaces();
  auto* sheet = new GateSheet(window(), account_);
  sheet->setObjectName("AmbrelZezevAccount");
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  // The forms keep `done` and may call it late, as the sign-in view does after a successful
  // sign-in, so it must not hold a plain pointer to the sheet.
  QPointer<GateSheet> weak = sheet;
  auto done = [weak] {
    if (weak) weak->finish();
  };
  QWidget* form = (!account_.needsSignIn() && !account_.status())
                      ? static_cast<QWidget*>(new AmbrelAccountView(account_, done))
                      : new AmbrelSignInView(account_, done);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(form);
  sheet->setFixedWidth(460);
  // The form's height is capped at 640: a height of 420 gives a sheet 420 high, one of 800 gives
  // 640.
  sheet->resize(460, std::min(AmbrelViewParts::formHeight(form, 460), 640));
  AmbrelAccount* account = &account_;
  // A status left behind would make the next openSheet() choose the sign-in view even for someone
  // signed in.
  QObject::connect(sheet, &QDialog::finished, this, [account] { account->setStatus(std::nullopt); });
  sheet_ = sheet;
  sheet->open();
}

void AmbrelSignInGate::resizeEvent(QResizeEvent*) { placeButton(); }

// The button is outside the layout, so its place is worked out at each resize. Without a left,
// bottom or centre flag it goes right and top: in a gate 400 wide, x is 400 - 32 - 8 = 360 and y
// is 8.
void AmbrelSignInGate::placeButton() {
  const int pad = 8;
  const int x = (alignment_ & Qt::AlignLeft) ? pad : (alignment_ & Qt::AlignHCenter) ? (width() - 32) / 2
                                                                                     : width() - 32 - pad;
  const int y = (alignment_ & Qt::AlignBottom) ? height() - 32 - pad : (alignment_ & Qt::AlignVCenter) ? (height() - 32) / 2
                                                                                                    : pad;
  button_->move(x, y);
  button_->raise();
}
