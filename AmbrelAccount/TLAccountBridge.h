#pragma once
// The one door from the application into the account side: it configures the
// shared account service with this program's identity, answers whether a
// sign-in is needed, hands the program's "tolvane:" addresses to the service,
// and shows the sign-in or account view in the one account panel over a
// document window, and the About window. Class operations only; main thread.

#include <string>

class AmbrelAccount;
class QWidget;

class TLAccountBridge {
 public:
  TLAccountBridge() = delete;

  static constexpr char kApp[] = "tolvane";
  static constexpr char kScheme[] = "tolvane";
  // Carried by the account panel and the About window; the computer keyboard
  // plays nothing while a window of this name has the keys.
  static constexpr char kWindowIdentifier[] = "AmbrelZezevAccount";

  static void configure();
  // Configures first, so an address that arrives before the launch check is
  // still matched against the program's scheme. True when the scheme matched.
  static bool handleOpenURL(const std::string& url);
  // Neither of these configures.
  static bool isSignedIn();
  static bool needsSignIn();
  // True while the account panel exists.
  static bool isShowing();

  // Configure, then show the panel over `window` (null: on its own), or bring
  // the panel that is showing forward, content, parent and size unchanged.
  // The sign-in view; for the account, the sign-in view while nobody is
  // signed in and the account view otherwise.
  static void presentSignIn_on(QWidget* window);
  static void presentAccount_on(QWidget* window);
  // Hides the panel and refocuses its parent; nothing when no panel shows.
  static void dismiss();
  // Configure, then open the About window or bring it forward.
  static void presentAbout();

  // What tests look at: the panel and the About window while they exist.
  static QWidget* panel();
  static QWidget* aboutWindow();

  // The service the bridge serves (the shared one unless a test names another;
  // null restores the shared one). The panel and About window of the service
  // served until then are closed.
  static void useService(AmbrelAccount* service);
  static AmbrelAccount& service();
};
