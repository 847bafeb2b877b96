#pragma once
// Makes and shows the preference window.

#include "wrenlow/ui/WRLWindowController.h"

class WRLPreferenceWindowController : public WRLWindowController {
 protected:
  QWidget* wl_create_window() override;
};
