#pragma once
// The sign-in form's controls: the filled row button whose busy look hides
// its title under a spinner without changing its size, the frame of the text
// fields, and the Apple and Google provider buttons (black and white, as wide
// as the form, the whole rectangle pressable, a spinner in place of the logo
// while busy). The enclosing view enables and disables them.

#include <QAbstractButton>
#include <QLineEdit>

class AmbrelSpinner;

class RowButton : public QAbstractButton {
 public:
  explicit RowButton(const QString& title, QWidget* parent = nullptr);
  void setBusy(bool busy);
  bool busy() const { return busy_; }
  AmbrelSpinner* spinner() const { return spinner_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  bool busy_ = false;
  AmbrelSpinner* spinner_;
};

// The frame around the email and code fields: 10 inside on both sides, at
// least 32 high, a 1-point rounded outline in the secondary colour.
void FieldBorder(QLineEdit* field);

class ProviderButton : public QAbstractButton {
 public:
  enum class Kind { apple, google };
  ProviderButton(Kind kind, QWidget* parent = nullptr);
  void setBusy(bool busy);
  bool busy() const { return busy_; }
  Kind kind() const { return kind_; }
  AmbrelSpinner* spinner() const { return spinner_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The title's font after shrinking to fit the width (down to 0.8 of 13).
  QFont fittedFont() const;

  static QColor googleTextColor() { return QColor(60, 64, 67); }
  static QColor googleBorder() { return QColor(218, 220, 224); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QRectF logoRect() const;
  Kind kind_;
  bool busy_ = false;
  AmbrelSpinner* spinner_;
};

// Convenience names of the form's two provider buttons.
inline ProviderButton* AppleSignInButton(QWidget* parent = nullptr) {
  return new ProviderButton(ProviderButton::Kind::apple, parent);
}
inline ProviderButton* GoogleSignInButton(QWidget* parent = nullptr) {
  return new ProviderButton(ProviderButton::Kind::google, parent);
}
