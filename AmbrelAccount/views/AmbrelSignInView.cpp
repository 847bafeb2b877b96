/*
 * Builds the whole form once and from then on only shows, hides, enables and relabels its parts.
 * refresh() derives their state from the form's own codeStep_ and emailChosen_ and from the
 * account's busy state, status and available providers. The handlers change the step and call
 * refresh() themselves, while changes in the account reach it through observation_. Requests run
 * in the account service, and their results come back in callbacks that move the form on to the
 * code or let the user try again.
 */
#include "AmbrelAccount/views/AmbrelSignInView.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "AmbrelAccount/AmbrelAfter.h"
#include "AmbrelAccount/AmbrelText.h"
#include "AmbrelAccount/views/AmbrelControls.h"
#include "AmbrelAccount/views/AmbrelFont.h"
#include "AmbrelAccount/views/AmbrelLabel.h"
#include "AmbrelAccount/views/AmbrelMoreApps.h"
#include "AmbrelAccount/views/AmbrelPalette.h"
#include "AmbrelAccount/views/AmbrelViewParts.h"
#include "AmbrelAccount/views/AmbrelWidgets.h"

using AmbrelFont::TextStyle;
using AmbrelFont::Weight;
using Busy = AmbrelAccount::Busy;

// Walks the text by grapheme cluster, so a digit with a combining mark is a piece of more than one
// unit and fails the size test. The loop stops once six digits are found: "a1b2-34567" gives
// "123456".
QString AmbrelSignInView::digitsOnly(const QString& text) {
  QString digits;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  for (qsizetype end = graphemes.toNextBoundary(); end != -1 && digits.size() < 6; end = graphemes.toNextBoundary()) {
    const QStringView piece = QStringView(text).mid(start, end - start);
    if (piece.size() == 1 && piece[0] >= u'0' && piece[0] <= u'9') digits += piece[0];
    start = end;
  }
  return digits;
}

AmbrelSignInView::AmbrelSignInView(AmbrelAccount& account, std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), account_(account), onDone_(std::move(onDone)) {
  auto* content = new QWidget;
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  stack->addWidget(AmbrelViewParts::header(account_, [done = onDone_] { if (done) done(); }, &header_, &close_, content));
  stack->addWidget(AmbrelViewParts::column(12, QMargins(24, 12, 24, 18), &form_, content));
  stack->addStretch(1);

  auto* news = new AmbrelLabel("New versions and news, by email.", AmbrelFont::avenir(TextStyle::callout),
                               AmbrelPalette::secondary(), Qt::AlignCenter, true, content);
  news->setContentsMargins(0, 6, 0, 4);
  form_->addWidget(news);

  auto* signIn = new QVBoxLayout;
  signIn->setSpacing(10);
  // The providers and the rows below each get a container widget, so that refresh() can show, hide
  // or disable a group as one.
  providers_ = new QWidget(content);
  auto* providerStack = new QVBoxLayout(providers_);
  providerStack->setContentsMargins(0, 0, 0, 0);
  providerStack->setSpacing(10);
  apple_ = AppleSignInButton(providers_);
  google_ = GoogleSignInButton(providers_);
  providerStack->addWidget(apple_);
  providerStack->addWidget(google_);
  QObject::connect(apple_, &QAbstractButton::clicked, this, [this] { startWeb(AmbrelProvider::apple); });
  QObject::connect(google_, &QAbstractButton::clicked, this, [this] { startWeb(AmbrelProvider::google); });
  signIn->addWidget(providers_);

  emailLink_ = AmbrelViewParts::textButton(QString::fromUtf8("\xe2\x9c\x89  Continue with email"),
                                           AmbrelFont::avenir(TextStyle::footnote, Weight::medium),
                                           AmbrelPalette::secondary(), content);
  QObject::connect(emailLink_, &QPushButton::clicked, this, [this] { continueWithEmail(); });
  signIn->addWidget(emailLink_);

  emailRow_ = new QWidget(content);
  auto* emailRow = new QHBoxLayout(emailRow_);
  emailRow->setContentsMargins(0, 0, 0, 0);
  emailRow->setSpacing(8);
  email_ = new QLineEdit(emailRow_);
  email_->setPlaceholderText("Email address");
  FieldBorder(email_);
  send_ = new RowButton("Send code", emailRow_);
  emailRow->addWidget(email_, 1);
  emailRow->addWidget(send_);
  QObject::connect(email_, &QLineEdit::returnPressed, this, [this] { sendCode(); });
  // textChanged also fires for setText() and clear() from code, so emailChanged() and
  // codeChanged() have to cope with the form's own edits.
  QObject::connect(email_, &QLineEdit::textChanged, this, [this](const QString& t) { emailChanged(t); });
  QObject::connect(send_, &QAbstractButton::clicked, this, [this] { sendCode(); });
  signIn->addWidget(emailRow_);

  codeRow_ = new QWidget(content);
  auto* codeRow = new QHBoxLayout(codeRow_);
  codeRow->setContentsMargins(0, 0, 0, 0);
  codeRow->setSpacing(8);
  code_ = new QLineEdit(codeRow_);
  code_->setPlaceholderText("6-digit code");
  FieldBorder(code_);
  signIn_ = new RowButton("Sign in", codeRow_);
  codeRow->addWidget(code_, 1);
  codeRow->addWidget(signIn_);
  QObject::connect(code_, &QLineEdit::returnPressed, this, [this] { verifyCode(); });
  QObject::connect(code_, &QLineEdit::textChanged, this, [this](const QString& t) { codeChanged(t); });
  QObject::connect(signIn_, &QAbstractButton::clicked, this, [this] { verifyCode(); });
  signIn->addWidget(codeRow_);

  hintRow_ = new QWidget(content);
  auto* hintRow = new QHBoxLayout(hintRow_);
  hintRow->setContentsMargins(0, 0, 0, 0);
  hintRow->setSpacing(12);
  hint_ = new AmbrelLabel("", AmbrelFont::avenir(TextStyle::caption), AmbrelPalette::secondary(),
                          Qt::AlignLeft | Qt::AlignVCenter, true, hintRow_);
  const QFont buttons = AmbrelFont::avenir(TextStyle::caption, Weight::semibold);
  resend_ = AmbrelViewParts::textButton("Resend", buttons, AmbrelPalette::accent(), hintRow_);
  cancel_ = AmbrelViewParts::textButton("Cancel", buttons, AmbrelPalette::secondary(), hintRow_);
  hintRow->addWidget(hint_, 1);
  hintRow->addWidget(resend_);
  hintRow->addWidget(cancel_);
  QObject::connect(resend_, &QPushButton::clicked, this, [this] { resendCode(); });
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { cancelCode(); });
  signIn->addWidget(hintRow_);
  form_->addLayout(signIn);

  status_ = new AmbrelLabel("", AmbrelFont::avenir(TextStyle::callout), AmbrelPalette::primary(), Qt::AlignCenter,
                            true, content);
  form_->addWidget(status_);

  scroll_ = new AmbrelFittingScroll(content, this);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(scroll_);

  // refresh() uses the form's widgets without null checks, so it can run only after all of them
  // are built.
  refresh();
  observation_ = AmbrelObservation(account_, [this] { refresh(); });
}

// alive_ is the one lasting strong reference to its flag; once it is destroyed with the view,
// alive.lock() in a pending callback returns null.
AmbrelSignInView::~AmbrelSignInView() = default;

void AmbrelSignInView::showEvent(QShowEvent*) {
  // The kept fetch stops later shows from starting another.
  if (!configFetch_) configFetch_ = account_.loadConfig();
}

// Can be called at any time and repeatedly: it sets every row from the current state and does not
// rely on what was shown before.
void AmbrelSignInView::refresh() {
  const auto& busy = account_.busy();
  const bool anyBusy = busy.has_value();
  const bool apple = account_.appleAvailable(), google = account_.googleAvailable();

  apple_->setVisible(apple);
  google_->setVisible(google);
  providers_->setVisible(apple || google);
  apple_->setBusy(busy == Busy::web(AmbrelProvider::apple));
  google_->setBusy(busy == Busy::web(AmbrelProvider::google));
  // A single operation runs at a time, so any busy state disables both providers, while only the
  // one in use shows itself busy.
  providers_->setEnabled(!anyBusy);

  // The link is offered only as an alternative to a provider. With Apple available, nothing chosen
  // and the step off, the link shows and the email row hides; with neither provider the email row
  // shows at once, as there is nothing else to pick.
  const bool link = !emailChosen_ && codeStep_ == CodeStep::off && (apple || google);
  emailLink_->setVisible(link);
  emailRow_->setVisible(!link);
  // In the code step the address stays visible and editable, but sending again is the job of the
  // Resend button.
  send_->setVisible(codeStep_ != CodeStep::code);
  send_->setBusy(busy == Busy::of(Busy::Kind::codeStart));
  send_->setEnabled(!anyBusy);
  codeRow_->setVisible(!link && codeStep_ == CodeStep::code);
  signIn_->setBusy(busy == Busy::of(Busy::Kind::codeVerify));
  signIn_->setEnabled(!anyBusy);
  // With no provider and the step off, the email row stands alone, without hint or Cancel.
  hintRow_->setVisible(!link && codeStep_ != CodeStep::off);
  hint_->setText(codeStep_ == CodeStep::code ? "Enter the 6-digit code sent to " + codeEmail_ + "."
                                             : QString("Sign in with a code sent by email."));
  resend_->setVisible(codeStep_ == CodeStep::code);
  resend_->setEnabled(!anyBusy);

  const auto& status = account_.status();
  status_->setVisible(status.has_value());
  if (status) {
    status_->setText(QString::fromStdString(status->text));
    status_->setColor(status->isError ? AmbrelPalette::red() : AmbrelPalette::primary());
  }

  foot_.update(account_, form_, status_);
  // Showing and hiding widgets only marks the layout as outdated; activating it applies the new
  // geometry now instead of on a later event.
  if (auto* layout = scroll_ ? scroll_->widget()->layout() : nullptr) layout->activate();
}

void AmbrelSignInView::continueWithEmail() {
  emailChosen_ = true;
  account_.setStatus(std::nullopt);
  codeStep_ = CodeStep::email;
  code_->clear();
  refresh();
  // Comes after refresh(), so that the field's row is already shown when it is asked to take the
  // focus.
  email_->setFocus();
}

// Goes back to the first choice, or to the bare email row if there is no provider. The typed
// address is kept, the code is not.
void AmbrelSignInView::cancelCode() {
  codeStep_ = CodeStep::off;
  emailChosen_ = false;
  code_->clear();
  code_->clearFocus();
  account_.setStatus(std::nullopt);
  refresh();
}

// A code belongs to the address it was sent to, so editing that address in the code step drops the
// code and brings Send back. Text equal to codeEmail_ changes nothing.
void AmbrelSignInView::emailChanged(const QString& text) {
  if (codeStep_ == CodeStep::code && text != codeEmail_) {
    codeStep_ = CodeStep::email;
    code_->clear();
    refresh();
  }
}

void AmbrelSignInView::codeChanged(const QString& text) {
  const QString digits = digitsOnly(text);
  // setText() calls this method again, but the filtered text then equals its own digits and the
  // recursion ends: "12a3" becomes "123", and "123" is left alone.
  if (digits != text) code_->setText(digits);
}

void AmbrelSignInView::sendCode() {
  email_->clearFocus();
  // The request and its callback share this trimmed copy, so edits made while the request runs
  // cannot change which address the code belongs to.
  const std::string address = AmbrelText::trimmed(email_->text().toStdString());
  std::weak_ptr<bool> alive = alive_;
  account_.startEmailSignIn_email(address, [this, alive, address](bool ok) {
    // On failure the step and the fields stay as they were, ready for another attempt.
    if (!ok || !alive.lock()) return;
    // Set before the field, because setText() runs emailChanged(), which in the code step would
    // fall back to the email step if the two differed.
    codeEmail_ = QString::fromStdString(address);
    email_->setText(codeEmail_);
    code_->clear();
    codeStep_ = CodeStep::code;
    refresh();
    code_->setFocus();
  });
}

void AmbrelSignInView::resendCode() {
  // The address comes from the last successful send, not from the field.
  const QString target = codeEmail_;
  code_->clear();
  std::weak_ptr<bool> alive = alive_;
  AmbrelAccount* account = &account_;
  account_.startEmailSignIn_email(target.toStdString(), [this, alive, account, target](bool ok) {
    if (!ok) return;
    // Goes through the captured account pointer, not through the view, so the message is set even
    // if the view has closed; only the focus below needs the view.
    account->setStatus(AmbrelAccount::Status::init_text_isError(
        ("A new code is on its way to " + target + ".").toStdString(), false));
    if (alive.lock()) code_->setFocus();
  });
}

void AmbrelSignInView::verifyCode() {
  // Return in the code field gets here even while the Sign in button is disabled, so this test is
  // what stops a second verification.
  if (account_.busy()) return;
  // Verifies against the address the code was sent to, which sendCode() recorded, not against the
  // field's text.
  const std::string address = codeEmail_.toStdString();
  const std::string entered = code_->text().toStdString();
  std::weak_ptr<bool> alive = alive_;
  account_.verifyEmailSignIn_email_code(address, entered, [this, alive](bool ok) {
    const bool here = alive.lock() != nullptr;
    if (ok) {
      if (here) code_->clearFocus();
      doneSoon();
    } else if (here) {
      // A refused code is removed, so the next attempt starts from an empty field.
      code_->clear();
      code_->setFocus();
    }
  });
}

void AmbrelSignInView::startWeb(AmbrelProvider provider) {
  email_->clearFocus();
  account_.signIn_with_from(provider, [this, alive = std::weak_ptr<bool>(alive_)](bool ok) {
    if (ok) doneSoon();
  });
}

void AmbrelSignInView::doneSoon() {
  // The callback is copied into the timer, so once the wait has begun nothing more is needed from
  // the view.
  ambrelAfter(std::chrono::milliseconds(1200), [done = onDone_] {
    if (done) done();
  });
}

