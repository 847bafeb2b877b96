#pragma once
// The main menu of the application: the application menu first (its account
// item has the action "qms_welcome_out"), then File, Edit, Window and Help.

#include <memory>

namespace app {
class Menu;
}

std::shared_ptr<app::Menu> QMSMakeMainMenu();
