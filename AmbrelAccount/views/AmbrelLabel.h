#pragma once
// The views' text: always plain (no rich text, so server or account text is
// shown as written and never interpreted), in the brand font and a colour.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class AmbrelLabel : public QLabel {
 public:
  AmbrelLabel(const QString& text, const QFont& font, const QColor& color, Qt::Alignment alignment = Qt::AlignCenter,
              bool wrap = true, QWidget* parent = nullptr);
  void setColor(const QColor& color);
};
