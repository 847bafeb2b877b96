#pragma once
// The application's one door to the support chat: `showWindow` opens the
// Support window, or brings it forward. The window is made once and kept for
// the run; closing it only hides it, so an unsent draft is still there when it
// comes back. While it has the keys the computer keyboard plays nothing.
// Class operations only; main thread.

class AmbrelAccount;
class AmbrelSupport;
class QWidget;

class AmbrelSupportBridge {
 public:
  AmbrelSupportBridge() = delete;

  // The Support window's identifier (its object name).
  static constexpr char kWindowIdentifier[] = "AmbrelSupport";

  static void showWindow();
  // The window, or null before the first `showWindow`.
  static QWidget* window();
  // Ends the chat's transfers and resends, for the end of the run.
  static void stop();

  // The model and account service the window is made with (the shared ones
  // unless a test names others before the first `showWindow`).
  static void useModel(AmbrelSupport* support, AmbrelAccount* account);
};
