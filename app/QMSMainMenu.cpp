/*
 * Builds the menu bar and connects the application, its delegate and the menu at start-up. Items
 * carry only an action name; AppDelegate registers handlers for its own names, and other parts of
 * the application answer the rest.
 */
#include "app/QMSMainMenu.h"

#include "engine/core/QMSConst.h"
#include "app/AppDelegate.h"
#include "app/QMSApplication.h"
#include "platform/app/Menu.h"

namespace {

using Items = std::initializer_list<std::shared_ptr<app::MenuItem>>;

std::shared_ptr<app::MenuItem> item(const std::string& title, const std::string& action, const std::string& key = {}) {
  return std::make_shared<app::MenuItem>(title, action, key);
}

void addMenu(app::Menu& bar, const std::string& title, Items items) {
  auto menu = std::make_shared<app::Menu>(title);
  for (const auto& i : items) menu->addItem(i);
  // The bar holds items, not menus, so each menu hangs under an item with the same title and no
  // action.
  auto top = std::make_shared<app::MenuItem>(title, "");
  top->setSubmenu(menu);
  bar.addItem(top);
}

}  // namespace

std::shared_ptr<app::Menu> QMSMakeMainMenu() {
  auto bar = std::make_shared<app::Menu>("Main Menu");
  const std::string name = kQMSApplicationName;
  // Must stay first in the bar: AppDelegate::tl_install_support_menu takes the item at index 0 as
  // the application menu and finds its place there by the action "qms_welcome_out".
  addMenu(*bar, name,
          {item("About " + name, "tl_about_out"), item("Account\u2026", "qms_welcome_out"), app::MenuItem::separator(),
           item("Preferences\u2026", "qms_preference_out", "Ctrl+,"), item("Show Logs", "qms_logs_out"),
           item("Check for Updates\u2026", "checkForUpdates"), app::MenuItem::separator(),
           item("Quit " + name, "terminate", "Ctrl+Q")});
  addMenu(*bar, "File",
          {item("New", "newDocument", "Ctrl+N"), item("Open\u2026", "openDocument", "Ctrl+O"), app::MenuItem::separator(),
           item("Close", "performClose", "Ctrl+W"), item("Save", "saveDocument", "Ctrl+S"),
           item("Save As\u2026", "saveDocumentAs", "Ctrl+Shift+S"), item("Revert to Saved", "revertDocumentToSaved")});
  addMenu(*bar, "Edit", {item("Undo", "undo", "Ctrl+Z"), item("Redo", "redo", "Ctrl+Shift+Z")});
  addMenu(*bar, "Window",
          {item("Recordings", "tl_show_recordings", "Ctrl+R"), item("Metronome", "tl_toggle_metronome", "Ctrl+M")});
  addMenu(*bar, "Help", {});
  return bar;
}

// To be called before the application finishes launching, since the delegate then extends the menu
// set here.
void QMSLoadMainInterface(QMSApplication& application, AppDelegate& delegate) {
  application.setDelegate(&delegate);
  delegate.awakeFromNib();
  application.setMainMenu(QMSMakeMainMenu());
}
