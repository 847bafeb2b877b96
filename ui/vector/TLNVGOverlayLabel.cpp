/*
 * A widget attribute set at construction stops mouse delivery, children included.
 */
#include "ui/vector/TLNVGOverlayLabel.h"

TLNVGOverlayLabel::TLNVGOverlayLabel(const QString& text, QWidget* parent) : WRLNSLabelField(text, parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}
