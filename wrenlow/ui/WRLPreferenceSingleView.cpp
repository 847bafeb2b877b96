/*
 * Holds a pane's identifier and icon and fixes the widget's size.
 */
#include "wrenlow/ui/WRLPreferenceSingleView.h"

WRLPreferenceSingleView::WRLPreferenceSingleView(std::string identifier, QIcon image, QSize size, QWidget* parent)
    : QWidget(parent), identifier_(std::move(identifier)), image_(std::move(image)) {
  setFixedSize(size);
}
