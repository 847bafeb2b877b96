#pragma once
// What a signed-in user sees: the header, "Your account", the name and email,
// "Manage Account" (only for an https address), "Sign Out", "Delete account"
// behind a window-modal confirmation with its error line, "Done", the other
// apps and the privacy link. After a news-only sign-up the account block is a
// note and there is nothing to delete. With neither, the view shows the
// sign-in form in its place, and turns back once a sign-in arrives. Main thread.

#include <QWidget>
#include <functional>
#include <string>

#include "AmbrelAccount/views/AmbrelObservation.h"
#include "AmbrelAccount/views/AmbrelViewParts.h"

class AmbrelAccount;
class AmbrelFittingScroll;
class AmbrelLabel;
class AmbrelSignInView;
class AmbrelSpinner;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

class AmbrelAccountView : public QWidget {
 public:
  enum class State { signedOut, newsOnly, signedIn };

  AmbrelAccountView(AmbrelAccount& account, std::function<void()> onDone, QWidget* parent = nullptr);
  ~AmbrelAccountView() override;

  State state() const { return state_; }
  AmbrelSignInView* signInView() const { return signIn_; }
  AmbrelFittingScroll* scroll() const { return scroll_; }
  QPushButton* manageButton() const { return manage_; }
  QPushButton* signOutButton() const { return signOut_; }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* doneButton() const { return done_; }
  AmbrelLabel* nameLine() const { return name_; }
  AmbrelLabel* emailLine() const { return email_; }
  AmbrelLabel* errorLine() const { return error_; }
  AmbrelSpinner* deleteSpinner() const { return deleteSpinner_; }
  // The deletion confirmation while it is shown.
  QMessageBox* confirmation() const { return confirmation_; }

  void askToDelete();

 private:
  void refresh();
  void buildContent();

  AmbrelAccount& account_;
  std::function<void()> onDone_;
  AmbrelObservation observation_;
  State state_ = State::signedOut;
  bool built_ = false;
  AmbrelSignInView* signIn_ = nullptr;
  AmbrelFittingScroll* scroll_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  AmbrelLabel* name_ = nullptr;
  AmbrelLabel* email_ = nullptr;
  QWidget* accountBlock_ = nullptr;
  AmbrelLabel* newsNote_ = nullptr;
  QPushButton* manage_ = nullptr;
  QPushButton* signOut_ = nullptr;
  QPushButton* delete_ = nullptr;
  AmbrelSpinner* deleteSpinner_ = nullptr;
  AmbrelLabel* error_ = nullptr;
  QPushButton* done_ = nullptr;
  AmbrelFoot foot_;
  std::string manageUrl_;
  QMessageBox* confirmation_ = nullptr;
};
