#pragma once
// The coloured band at the top of the sign-in and account views: the
// program's icon and name over its signature backdrop (variant "A") or its
// glyph backdrop ("B"), faded towards the trailing side. A long press (half a
// second, moving at most 10) switches the variant for every band, and it is
// kept in the user defaults. The band follows the account service (its slug)
// and rebuilds on every change.

#include <QElapsedTimer>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include "AmbrelAccount/views/AmbrelObservation.h"

class AmbrelAccount;
class QLabel;

class AmbrelAppHeader : public QWidget {
 public:
  static constexpr int kLongPressMs = 500;
  static constexpr double kLongPressSlop = 10;

  explicit AmbrelAppHeader(AmbrelAccount& account, bool reduceMotion = false, QWidget* parent = nullptr);
  ~AmbrelAppHeader() override;

  // Re-reads the slug, the variant and the program's name.
  void rebuild();
  QWidget* backdrop() const { return backdrop_; }
  bool showsGlyphs() const { return glyphs_; }
  QString nameText() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void completeLongPress();

  AmbrelAccount& account_;
  bool reduceMotion_;
  AmbrelObservation observation_;
  QWidget* icon_ = nullptr;
  QLabel* name_ = nullptr;
  QWidget* backdrop_ = nullptr;
  QWidget* fade_ = nullptr;
  bool glyphs_ = false;
  QColor background_;
  QTimer press_;
  QPointF pressAt_;
};
