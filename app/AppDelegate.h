#pragma once
// The application delegate: brings the core up in its fixed order, receives
// what later launches hand over, offers the account sign-in at launch, adds the
// "Support…" items, and answers the application menu's actions. One instance,
// for the whole run; main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/documents/QMSShellSeams.h"
#include "platform/app/ApplicationDelegate.h"
#include "platform/base/NotificationCenter.h"

class QMSPreferencePanes;
class QWidget;

namespace app {
class HandOver;
class HandOverServer;
class Menu;
}  // namespace app

class AppDelegate : public app::ApplicationDelegate {
 public:
  // `seams` are the parts built elsewhere (checked and installed at start-up);
  // `handOver`, when given, is this primary instance's; its messages arrive here.
  explicit AppDelegate(QMSShellSeams seams, app::HandOver* handOver = nullptr);
  ~AppDelegate() override;

  // Start-up of the core, before the application finishes launching.
  void awakeFromNib();
  void applicationWillFinishLaunching() override;
  void applicationDidFinishLaunching() override;
  // Stops the audio graph and the MIDI input, then writes the session take,
  // so nothing plays while the process ends and nothing played is lost; when
  // the take still cannot be saved, the user is told and answers (not when a
  // termination signal ends the session).
  void applicationWillTerminate() override;
  void openURL(const std::string& url) override { tl_handle_get_url_reply(url); }

  // A handed-over or command-line URL: a text that parses as a URL goes to the
  // account service; anything else is ignored.
  void tl_handle_get_url_reply(const std::string& text);
  // What a later launch handed over: URLs and document paths.
  void tl_handle_hand_over(const std::vector<std::string>& messages);

  void tl_account_check_launch();
  QWidget* tl_document_window() const;
  void tl_install_support_menu();
  // "Check for Updates…": says how this copy is updated.
  void tl_check_for_updates();

  bool validateMenuItem(app::MenuItem& item) override;

  QMSPreferencePanes* preference_panes() const { return my_preference_panes.get(); }
  bool isObservingWindows() const { return accountWindowObserver.has_value(); }

 private:
  void qmi_stop_observing_windows();
  // Tells the user when the session take first cannot be saved.
  void qmi_observe_take();
  // True when the part is built; otherwise tells the user that its window
  // is not part of this build.
  bool qmi_is_built(const QMSShellSeam& part, const std::string& window);

  QMSShellSeams my_seams;
  app::HandOver* my_hand_over;
  app::HandOverServer* my_hand_over_server = nullptr;
  std::unique_ptr<QMSPreferencePanes> my_preference_panes;
  std::optional<base::NotificationCenter::Token> accountWindowObserver;
  std::optional<base::NotificationCenter::Token> takeFailureObserver;
  bool my_terminating = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
