#pragma once
// The main menu of the application: the application menu first (its account
// item has the action "qms_welcome_out"), then File, Edit, Window and Help.

#include <memory>

namespace app {
class Menu;
}
class AppDelegate;
class QMSApplication;

std::shared_ptr<app::Menu> QMSMakeMainMenu();

// What loading the main interface does: the delegate joins the application and
// starts the core (its awakeFromNib), then the main menu is installed.
void QMSLoadMainInterface(QMSApplication& application, AppDelegate& delegate);
