/*
 * Sets up a left-aligned label without text interaction; later changes of horizontal alignment
 * keep it vertically centred.
 */
#include "wrenlow/ui/WRLNSLabelField.h"

WRLNSLabelField::WRLNSLabelField(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextInteractionFlags(Qt::NoTextInteraction);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void WRLNSLabelField::setAlignmentHorizontal(Qt::Alignment alignment) { setAlignment(alignment | Qt::AlignVCenter); }
