#pragma once
// The one door from the application into the account side: it configures the
// shared account service with this program's identity, answers whether a
// sign-in is needed and hands the program's "tolvane:" addresses to the
// service. Class operations only; main thread.

#include <string>

class AmbrelAccount;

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

  // The service the bridge serves (the shared one unless a test names another;
  // null restores the shared one).
  static void useService(AmbrelAccount* service);

 private:
  static AmbrelAccount& service();
};
