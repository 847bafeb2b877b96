#pragma once
// The interface half of a preference store: its window and the toolbar of panes
// that the subclass builds. The store itself stays free of the interface.
// Main thread only.

#include <memory>

class WRLPreference;
class WRLPreferenceToolBar;
class WRLPreferenceWindowController;

class WRLPreferenceUI {
 public:
  explicit WRLPreferenceUI(WRLPreference& store);
  virtual ~WRLPreferenceUI();

  WRLPreference& store() const { return store_; }

  // The window controller, made on first use (its window is still empty).
  WRLPreferenceWindowController* wrl_preference_controller();
  // Shows the preference window, building the panes the first time.
  void wrl_preference_out(void* sender = nullptr);
  // The toolbar once the panes are built, else null.
  WRLPreferenceToolBar* toolbar() const { return toolbar_; }

 protected:
  // Hook: the toolbar of panes, made for wrl_preference_controller's window.
  virtual WRLPreferenceToolBar* wrl_toolbar() = 0;

 private:
  WRLPreference& store_;
  std::unique_ptr<WRLPreferenceWindowController> controller_;
  WRLPreferenceToolBar* toolbar_ = nullptr;
};
