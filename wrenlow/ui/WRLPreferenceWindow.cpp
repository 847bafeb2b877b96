/*
 * Titles the main window; the unified toolbar setting affects only macOS.
 */
#include "wrenlow/ui/WRLPreferenceWindow.h"

WRLPreferenceWindow::WRLPreferenceWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Preferences");
  setUnifiedTitleAndToolBarOnMac(true);
}
