/*
 * Supplies the base controller's window, made without a parent, so the controller's destructor
 * deletes it.
 */
#include "wrenlow/ui/WRLPreferenceWindowController.h"

#include "wrenlow/ui/WRLPreferenceWindow.h"

QWidget* WRLPreferenceWindowController::wl_create_window() { return new WRLPreferenceWindow; }
