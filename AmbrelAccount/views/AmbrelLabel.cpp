/*
 * Sets up a QLabel for plain, non-interactive text and colours it through its palette.
 */
#include "AmbrelAccount/views/AmbrelLabel.h"

AmbrelLabel::AmbrelLabel(const QString& text, const QFont& font, const QColor& color, Qt::Alignment alignment,
                         bool wrap, QWidget* parent)
    : QLabel(parent) {
  // Set before the text: QLabel's default format would guess whether the text is rich.
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setOpenExternalLinks(false);
  setText(text);
  setFont(font);
  setAlignment(alignment);
  setWordWrap(wrap);
  setColor(color);
}

void AmbrelLabel::setColor(const QColor& color) {
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, color);
  setPalette(pal);
}
