/*
 * Shows the account page, or the sign-in form when there is neither an account nor a news-only
 * sign-up. refresh() is the centre: it runs once from the constructor and then on each notice from
 * the observation, reads the account's state and brings the widgets in line. Buttons only start
 * work on the account or open something; results come back through refresh(). The page and the
 * form replace each other in the root layout, and built_ tells whether the page's widgets exist.
 */
#include "AmbrelAccount/views/AmbrelAccountView.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "AmbrelAccount/AmbrelAccount.h"
#include "AmbrelAccount/AmbrelOtherApp.h"
#include "AmbrelAccount/views/AmbrelFont.h"
#include "AmbrelAccount/views/AmbrelLabel.h"
#include "AmbrelAccount/views/AmbrelMoreApps.h"
#include "AmbrelAccount/views/AmbrelPalette.h"
#include "AmbrelAccount/views/AmbrelSignInView.h"
#include "AmbrelAccount/views/AmbrelSpinner.h"
#include "AmbrelAccount/views/AmbrelURLOpener.h"
#include "AmbrelAccount/views/AmbrelViewParts.h"
#include "AmbrelAccount/views/AmbrelWidgets.h"

using AmbrelFont::TextStyle;
using AmbrelFont::Weight;

AmbrelAccountView::AmbrelAccountView(AmbrelAccount& account, std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), account_(account), onDone_(std::move(onDone)) {
  // The layout must exist before refresh(), which adds the page or the form to it.
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  refresh();
  observation_ = AmbrelObservation(account_, [this] { refresh(); });
}

AmbrelAccountView::~AmbrelAccountView() = default;

// Creates the page's widgets once per showing, with the name, email and error lines empty;
// refresh() calls it and then fills them in. It must not run while a page exists, as it would
// overwrite the pointers to it.
void AmbrelAccountView::buildContent() {
  auto* content = new QWidget;
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  AmbrelAppHeader* band = nullptr;
  AmbrelCloseButton* none = nullptr;
  stack->addWidget(AmbrelViewParts::header(account_, {}, &band, &none, content));
  stack->addWidget(AmbrelViewParts::column(16, QMargins(24, 14, 24, 20), &column_, content));
  stack->addStretch(1);

  column_->addWidget(new AmbrelLabel("Your account", AmbrelFont::avenir(TextStyle::title3, Weight::semibold),
                                     AmbrelPalette::primary(), Qt::AlignLeft, true, content));

  // Groups what belongs to a signed-in account, so refresh() can hide it with one call and show
  // the news note in its place.
  accountBlock_ = new QWidget(content);
  auto* block = new QVBoxLayout(accountBlock_);
  block->setContentsMargins(0, 0, 0, 0);
  block->setSpacing(16);
  auto* names = new QVBoxLayout;
  names->setSpacing(4);
  name_ = new AmbrelLabel("", AmbrelFont::avenir(TextStyle::headline), AmbrelPalette::primary(), Qt::AlignCenter,
                          true, accountBlock_);
  email_ = new AmbrelLabel("", AmbrelFont::avenir(TextStyle::callout), AmbrelPalette::secondary(), Qt::AlignCenter,
                           true, accountBlock_);
  names->addWidget(name_);
  names->addWidget(email_);
  block->addLayout(names);
  block->addWidget(new AmbrelLabel(
      "This sign-in is shared by our apps on this device. Signing out here signs out of all of them.",
      AmbrelFont::avenir(TextStyle::footnote), AmbrelPalette::secondary(), Qt::AlignCenter, true, accountBlock_));
  manage_ = new QPushButton("Manage Account", accountBlock_);
  // The address is read at the click, so a newer one stored by refresh() is used without
  // connecting again.
  QObject::connect(manage_, &QPushButton::clicked, this, [this] { AmbrelURLOpener::open(manageUrl_); });
  block->addWidget(manage_, 0, Qt::AlignHCenter);
  column_->addWidget(accountBlock_);

  newsNote_ = new AmbrelLabel("You signed up with your email address for news and new versions.",
                              AmbrelFont::avenir(TextStyle::callout), AmbrelPalette::secondary(), Qt::AlignCenter,
                              true, content);
  column_->addWidget(newsNote_);

  signOut_ = new QPushButton("Sign Out", content);
  QObject::connect(signOut_, &QPushButton::clicked, this, [this] { account_.signOut(); });
  column_->addWidget(signOut_, 0, Qt::AlignHCenter);

  // The spinner turns over the hidden title, so the button keeps its size.
  auto* deleteHolder = new QWidget(content);
  auto* deleteGrid = new QGridLayout(deleteHolder);
  deleteGrid->setContentsMargins(0, 0, 0, 0);
  delete_ = new QPushButton("Delete account", deleteHolder);
  deleteSpinner_ = new AmbrelSpinner(AmbrelPalette::secondary(), 14, deleteHolder);
  deleteGrid->addWidget(delete_, 0, 0, Qt::AlignHCenter);
  deleteGrid->addWidget(deleteSpinner_, 0, 0, Qt::AlignCenter);
  deleteSpinner_->hide();
  QObject::connect(delete_, &QPushButton::clicked, this, [this] { askToDelete(); });
  column_->addWidget(deleteHolder);
  error_ = new AmbrelLabel("", AmbrelFont::avenir(TextStyle::callout), AmbrelPalette::red(), Qt::AlignCenter, true,
                           content);
  column_->addWidget(error_);

  done_ = new QPushButton("Done", content);
  done_->setDefault(true);
  done_->setFont(AmbrelFont::avenir(TextStyle::body, Weight::semibold));
  done_->setMinimumHeight(32);
  done_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The handler keeps its own copy of the callback; an empty one makes the button do nothing.
  QObject::connect(done_, &QPushButton::clicked, this, [done = onDone_] {
    if (done) done();
  });
  column_->addWidget(done_);

  scroll_ = new AmbrelFittingScroll(content, this);
  layout()->addWidget(scroll_);
  built_ = true;
}

void AmbrelAccountView::refresh() {
  // A full account wins over a news-only sign-up; the form appears only when both are absent.
  const auto& record = account_.account();
  const State state = record ? State::signedIn
                             : (account_.signedUpWithoutAccount() ? State::newsOnly : State::signedOut);
  if (state == State::signedOut) {
    if (!signIn_) {
      // Ends an open deletion question as a refusal. Its finished handler then clears
      // confirmation_ and deletes nothing.
      if (confirmation_) confirmation_->reject();
      // The page's widgets go with the scroll area, but pointers such as name_ and column_ are not
      // reset. Clearing built_ makes the next refresh with something to show build a new page
      // before it uses them, and foot_ must drop what it held of the old one.
      delete scroll_;
      scroll_ = nullptr;
      built_ = false;
      foot_.forget();
      signIn_ = new AmbrelSignInView(account_, onDone_, this);
      layout()->addWidget(signIn_);
    }
    state_ = state;
    return;
  }
  if (signIn_) {
    delete signIn_;
    signIn_ = nullptr;
  }
  if (!built_) buildContent();
  state_ = state;

  accountBlock_->setVisible(record.has_value());
  newsNote_->setVisible(!record);
  // The parent is the holder, so the button and its spinner disappear together.
  delete_->parentWidget()->setVisible(record.has_value());
  if (record) {
    name_->setText(QString::fromStdString(record->name));
    // A record may lack a name or an email; the empty line is hidden so that it takes no space.
    name_->setVisible(!record->name.empty());
    email_->setText(QString::fromStdString(record->email));
    email_->setVisible(!record->email.empty());
    manageUrl_ = record->manageUrl;
    manage_->setVisible(AmbrelOtherApp::isOpenable(manageUrl_));
  }
  // Work of whatever kind locks both buttons, while the spinner turns only for a deletion. With
  // nothing under way busy() is empty, which never equals the deletion kind.
  const bool busy = account_.busy().has_value();
  signOut_->setEnabled(!busy);
  delete_->setEnabled(!busy);
  const bool deleting = account_.busy() == AmbrelAccount::Busy::of(AmbrelAccount::Busy::Kind::deleteAccount);
  deleteSpinner_->setVisible(deleting);
  // While deleting, 14 blanks stand in for the 14 characters of the title, and the spinner shows
  // over them.
  delete_->setText(deleting ? QString(" ").repeated(QString("Delete account").size()) : QString("Delete account"));
  const auto& error = account_.deleteError();
  error_->setVisible(error.has_value());
  error_->setText(QString::fromStdString(error.value_or("")));

  foot_.update(account_, column_, done_);
  // Lays the content out now rather than at the next event, so its size already reflects the lines
  // just shown or hidden.
  scroll_->widget()->layout()->activate();
}

// Clears the last deletion error first, then asks. A second call while the question is open adds
// no second box. Nothing is deleted here; that waits for the finished handler.
void AmbrelAccountView::askToDelete() {
  account_.setDeleteError(std::nullopt);
  if (confirmation_) return;
  confirmation_ = new QMessageBox(QMessageBox::Warning, "Delete your account?", "Delete your account?",
                                  QMessageBox::NoButton, this);
  confirmation_->setTextFormat(Qt::PlainText);
  confirmation_->setInformativeText(
      "This removes your account and your email preferences from our service. It cannot be undone.");
  auto* remove = confirmation_->addButton("Delete", QMessageBox::DestructiveRole);
  confirmation_->addButton("Cancel", QMessageBox::RejectRole);
  confirmation_->setWindowModality(Qt::WindowModal);
  confirmation_->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(confirmation_, &QMessageBox::finished, this, [this, remove] {
    // The clicked button is read before confirmation_ is cleared, and confirmation_ is cleared
    // before the deletion starts, so a refresh caused by the deletion does not reject a box that
    // is already finishing. Closing the box without pressing Delete counts as no.
    const bool chosen = confirmation_ && confirmation_->clickedButton() == remove;
    confirmation_ = nullptr;
    // The result is ignored here because refresh() reads the outcome from busy(), deleteError()
    // and the account itself.
    if (chosen) account_.deleteAccount([](bool) {});
  });
  // open() returns at once, unlike exec(), so the answer arrives only through the finished signal.
  confirmation_->open();
}
