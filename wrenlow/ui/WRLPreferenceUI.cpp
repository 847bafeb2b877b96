/*
 * Creates the preference window's controller and toolbar on first use and keeps both for later
 * showings.
 */
#include "wrenlow/ui/WRLPreferenceUI.h"

#include "wrenlow/ui/WRLPreferenceToolBar.h"
#include "wrenlow/ui/WRLPreferenceWindowController.h"

WRLPreferenceUI::WRLPreferenceUI(WRLPreference& store) : store_(store) {}

// Defined here because the unique_ptr needs the complete WRLPreferenceWindowController type to
// delete it.
WRLPreferenceUI::~WRLPreferenceUI() = default;

WRLPreferenceWindowController* WRLPreferenceUI::wrl_preference_controller() {
  if (!controller_) controller_ = std::make_unique<WRLPreferenceWindowController>();
  return controller_.get();
}

void WRLPreferenceUI::wrl_preference_out(void*) {
  WRLPreferenceWindowController* controller = wrl_preference_controller();
  // The controller already exists at this point, so the hook can build the toolbar for its window.
  if (!toolbar_) toolbar_ = wrl_toolbar();
  controller->showWindow();
}
