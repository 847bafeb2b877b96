#pragma once
// Puts the account over a window's content: a small account button in a
// corner, and a window-modal sheet with the sign-in view (or the account view
// once signed in and no status line shows), offered 0.4 s after the content
// first shows when nobody is signed in or the stored session has ended, and
// again after a sign-out. It guards nothing: the sheet's done action closes it
// either way, but while nobody is signed in only that action does. The
// program's own windows use the account panel instead. Main thread.

#include <QDialog>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <string>

#include "AmbrelAccount/views/AmbrelObservation.h"

class AmbrelAccount;

class AmbrelSignInGate : public QWidget {
 public:
  static constexpr int kLaunchDelayMs = 400;

  AmbrelSignInGate(QWidget* content, std::string app, std::string scheme, AmbrelAccount& account,
                   Qt::Alignment buttonAlignment = Qt::AlignTop | Qt::AlignRight, QWidget* parent = nullptr);

  // Shows the sheet, or closes and opens it again with fresh content.
  void present();
  QDialog* sheet() const { return sheet_; }
  QToolButton* accountButton() const { return button_; }

 protected:
  void showEvent(QShowEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void presentAtLaunch();
  void changed();
  void openSheet();
  void placeButton();

  AmbrelAccount& account_;
  std::string app_, scheme_;
  Qt::Alignment alignment_;
  QWidget* content_;
  QToolButton* button_;
  QPointer<QDialog> sheet_;
  AmbrelObservation observation_;
  bool checkedAtLaunch_ = false;
  bool launchSheetPending_ = false;
  bool wasSignedIn_ = false;
  bool wasDeferring_ = false;
};
