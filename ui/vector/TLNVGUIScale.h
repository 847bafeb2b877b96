#pragma once
// The interface scale of the main window: normal, or half size ("Compact
// (50%)" in the "View" menu). The choice is the user default "TLCompactUI";
// a change is announced on the default notification center, and every scene
// host resizes its window at once. Main thread only, except shared().

#include "platform/app/Responder.h"

namespace app {
class Menu;
class MenuItem;
}  // namespace app

class TLNVGUIScale : public app::Responder {
 public:
  static constexpr const char* kDidChangeNotification = "TLNVGUIScaleDidChangeNotification";
  // User-info key of the notification: the new scale as a double.
  static constexpr const char* kScaleKey = "TLNVGUIScale";
  static constexpr const char* kDefaultsKey = "TLCompactUI";
  static constexpr const char* kToggleAction = "tl_toggleCompactUI";
  static constexpr const char* kItemTitle = "Compact (50%)";

  static TLNVGUIScale& shared();
  // 0.5 when compact, else 1.0.
  static double currentScale();

  // Adds "Compact (50%)" to the application's "View" menu (made at index 3
  // when missing); a second call adds nothing.
  void tl_installMenuItem();
  void tl_installMenuItem(app::Menu& mainMenu);
  // Ticks the item while compact; always enabled.
  bool validateMenuItem(app::MenuItem& item) override;
  // Flips the stored choice and announces the new scale.
  void tl_toggleCompactUI(app::MenuItem* sender);

 private:
  TLNVGUIScale();
};
