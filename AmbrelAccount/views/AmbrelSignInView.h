#pragma once
// The sign-in form: Apple and Google through the browser when the server's
// configuration offers them, else (or after "Continue with email") an email
// address to which a six-digit code is sent, then the code. The form keeps
// only its own steps and fields; the busy state, the status line and the
// operations are the account service's. `onDone` runs from the close button
// (and Escape) and 1.2 s after a successful sign-in, also when this view is
// gone by then: the host decides whether it still has anything to close.
// Main thread.

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "AmbrelAccount/AmbrelAccount.h"
#include "AmbrelAccount/views/AmbrelObservation.h"
#include "AmbrelAccount/views/AmbrelViewParts.h"

class AmbrelAppHeader;
class AmbrelCloseButton;
class AmbrelFittingScroll;
class AmbrelLabel;
class ProviderButton;
class QAbstractButton;
class QPushButton;
class QVBoxLayout;
class RowButton;

class AmbrelSignInView : public QWidget {
 public:
  enum class CodeStep { off, email, code };

  AmbrelSignInView(AmbrelAccount& account, std::function<void()> onDone, QWidget* parent = nullptr);
  ~AmbrelSignInView() override;

  // The digits "0" to "9" of `text`, in order, the first six; a digit that
  // carries a combining mark, and any other digit, is dropped.
  static QString digitsOnly(const QString& text);

  CodeStep codeStep() const { return codeStep_; }
  bool emailChosen() const { return emailChosen_; }
  const QString& codeEmail() const { return codeEmail_; }

  AmbrelAppHeader* header() const { return header_; }
  AmbrelFittingScroll* scroll() const { return scroll_; }
  AmbrelCloseButton* closeButton() const { return close_; }
  ProviderButton* appleButton() const { return apple_; }
  ProviderButton* googleButton() const { return google_; }
  QPushButton* emailLink() const { return emailLink_; }
  QLineEdit* emailField() const { return email_; }
  RowButton* sendButton() const { return send_; }
  QLineEdit* codeField() const { return code_; }
  RowButton* signInButton() const { return signIn_; }
  AmbrelLabel* hint() const { return hint_; }
  QPushButton* resendButton() const { return resend_; }
  QPushButton* cancelButton() const { return cancel_; }
  AmbrelLabel* statusLine() const { return status_; }
  QWidget* moreApps() const { return foot_.moreApps(); }

  // The actions of the form's controls.
  void continueWithEmail();
  void cancelCode();
  void sendCode();
  void resendCode();
  void verifyCode();
  void startWeb(AmbrelProvider provider);

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void refresh();
  void emailChanged(const QString& text);
  void codeChanged(const QString& text);
  // Runs onDone 1.2 s from now, whatever becomes of this view.
  void doneSoon();

  AmbrelAccount& account_;
  std::function<void()> onDone_;
  AmbrelObservation observation_;
  std::unique_ptr<AmbrelAccount::ConfigFetch> configFetch_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  CodeStep codeStep_ = CodeStep::off;
  bool emailChosen_ = false;
  QString codeEmail_;

  AmbrelFittingScroll* scroll_ = nullptr;
  AmbrelAppHeader* header_ = nullptr;
  AmbrelCloseButton* close_ = nullptr;
  QWidget* providers_ = nullptr;
  ProviderButton* apple_ = nullptr;
  ProviderButton* google_ = nullptr;
  QPushButton* emailLink_ = nullptr;
  QWidget* emailRow_ = nullptr;
  QLineEdit* email_ = nullptr;
  RowButton* send_ = nullptr;
  QWidget* codeRow_ = nullptr;
  QLineEdit* code_ = nullptr;
  RowButton* signIn_ = nullptr;
  QWidget* hintRow_ = nullptr;
  AmbrelLabel* hint_ = nullptr;
  QPushButton* resend_ = nullptr;
  QPushButton* cancel_ = nullptr;
  AmbrelLabel* status_ = nullptr;
  QVBoxLayout* form_ = nullptr;
  AmbrelFoot foot_;
};
