#pragma once
// The account service: the optional sign-in with the maker, the server's
// configuration and the operation in progress, published to the views. Main
// thread only; network answers come back on the main queue.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AmbrelAccount/AmbrelAccountInfo.h"
#include "AmbrelAccount/AmbrelConfig.h"
#include "AmbrelAccount/AmbrelOtherApp.h"
#include "AmbrelAccount/AmbrelProvider.h"
#include "platform/base/Value.h"
#include "platform/secure/Keychain.h"

namespace base {
class NotificationCenter;
class UserDefaults;
}  // namespace base
namespace net {
class HttpSession;
class HttpTask;
}  // namespace net

// The notification the application posts when it becomes the active one.
inline constexpr char kApplicationDidBecomeActiveNotification[] = "ApplicationDidBecomeActive";

// What the service works with; the program's own in `standard()`, test doubles
// in tests (two services over one keychain store act as two of the maker's apps).
struct AmbrelAccountContext {
  std::shared_ptr<secure::Keychain> keychain;
  base::UserDefaults* defaults = nullptr;
  // The program's own data folder; the container file lives below it.
  std::string dataFolder;
  std::string appVersion;    // "1.0" when empty
  std::string buildVersion;  // the "X-ZB-App-Build" header only when not empty
  std::shared_ptr<net::HttpSession> http;
  base::NotificationCenter* center = nullptr;  // where activation is posted
  std::function<void()> startUpdates;          // the update loader; called on every configuration
  // Where the renewal lock shared by the maker's programs lives, and how long a
  // waiter pauses between its attempts to take it.
  std::string refreshLockFolder;
  std::chrono::milliseconds refreshLockPause{200};
  // Opens an address in the user's browser (false when none could be started).
  // A browser never says that its tab was closed, so a browser sign-in that
  // hears nothing back gives up after `browserTimeout` as if cancelled.
  std::function<bool(const std::string&)> openBrowser;
  std::chrono::milliseconds browserTimeout{std::chrono::minutes(15)};
  // Brings the program's window back to the front once the browser has handed
  // the sign-in back (the browser, not we, had the focus).
  std::function<void()> raiseWindow;

  static AmbrelAccountContext standard();
};

class AmbrelAccount {
 public:
  enum class Property {
    account,
    signedUpWithoutAccount,
    config,
    busy,
    status,
    deleteError,
    buttonInToolbar,
    sheetRequested,
    deferLaunchSheet,
  };

  struct Busy {
    enum class Kind { web, email, codeStart, codeVerify, deleteAccount };
    Kind kind = Kind::email;
    AmbrelProvider provider = AmbrelProvider::google;  // for web only
    static Busy web(AmbrelProvider p) { return {Kind::web, p}; }
    static Busy of(Kind k) { return {k, AmbrelProvider::google}; }
    bool operator==(const Busy& o) const { return kind == o.kind && (kind != Kind::web || provider == o.provider); }
  };

  struct Status {
    std::string text;
    bool isError = false;
    static Status init_text_isError(std::string text, bool isError) { return {std::move(text), isError}; }
    bool operator==(const Status&) const = default;
  };

  // The answer of the account server: its HTTP status and its body as an object
  // (empty when the body is not a JSON object).
  struct ServerAnswer {
    int status = 0;
    base::Dict object;
  };
  // None when the transfer failed (no connection, time-out, cancelled, refused).
  using ServerCompletion = std::function<void(std::optional<ServerAnswer>)>;

  // A configuration fetch; dropping the handle cancels it and nothing is published.
  class ConfigFetch {
   public:
    ~ConfigFetch();
    ConfigFetch(const ConfigFetch&) = delete;
    ConfigFetch& operator=(const ConfigFetch&) = delete;
    // True once the answer was handled (published or dropped).
    bool finished() const { return *finished_; }

   private:
    friend class AmbrelAccount;
    ConfigFetch() = default;
    std::shared_ptr<net::HttpTask> task_;
    std::shared_ptr<bool> finished_ = std::make_shared<bool>(false);
  };

  using Observer = std::function<void(Property)>;
  using ObserverToken = std::uint64_t;

  // The program's one service, made on first use.
  static AmbrelAccount& shared();
  explicit AmbrelAccount(AmbrelAccountContext context);
  ~AmbrelAccount();
  AmbrelAccount(const AmbrelAccount&) = delete;
  AmbrelAccount& operator=(const AmbrelAccount&) = delete;

  // Build settings.
  static std::string baseURL();
  static std::string fallbackPrivacyURL();
  static std::string sharedGroup();
  // The user-defaults Boolean that records a news sign-up without an account.
  static constexpr const char* signedUpKey = "AmbrelAccount.signedUp";
  static const char* channel() { return "direct"; }
  static const char* platform() { return "linux"; }

  // Published state. Every setter announces the change to the observers before
  // it stores the value, equal values included.
  const std::optional<AmbrelAccountInfo>& account() const { return account_; }
  bool signedUpWithoutAccount() const { return signedUpWithoutAccount_; }
  const std::optional<AmbrelConfig>& config() const { return config_; }
  const std::optional<Busy>& busy() const { return busy_; }
  const std::optional<Status>& status() const { return status_; }
  const std::optional<std::string>& deleteError() const { return deleteError_; }
  bool buttonInToolbar() const { return buttonInToolbar_; }
  bool sheetRequested() const { return sheetRequested_; }
  bool deferLaunchSheet() const { return deferLaunchSheet_; }
  void setAccount(std::optional<AmbrelAccountInfo> value);
  void setSignedUpWithoutAccount(bool value);
  void setConfig(std::optional<AmbrelConfig> value);
  void setBusy(std::optional<Busy> value);
  void setStatus(std::optional<Status> value);
  void setDeleteError(std::optional<std::string> value);
  void setSheetRequested(bool value);

  // Called before every published change, with the property about to change.
  ObserverToken addWillChangeObserver(Observer observer);
  void removeWillChangeObserver(ObserverToken token);

  bool isSignedIn() const { return account_.has_value(); }
  bool needsSignIn() const { return !isSignedIn(); }
  void configure_app_scheme(const std::string& app, const std::string& scheme);
  const std::string& app() const { return app_; }
  const std::string& scheme() const { return scheme_; }
  std::string appVersion() const;
  // Reads the stored sign-in again and publishes it when it changed; does
  // nothing while an operation runs or a browser sign-in waits.
  void reloadSharedAccount();
  // Set while a browser sign-in waits for its return address.
  void setBrowserReturnPending(bool pending) { browserReturnPending_ = pending; }

  // Stored sign-in.
  std::optional<AmbrelAccountInfo> readKeychain();
  bool writeKeychain(const AmbrelAccountInfo& record);
  void signOut();
  std::string ownDeviceId();
  secure::KeychainQuery baseQuery() const;
  secure::KeychainQuery sharedQuery_account(const std::string& name) const;
  secure::KeychainQuery legacyQuery() const;
  std::pair<secure::Status, std::optional<std::string>> copyData(const secure::KeychainQuery& query);
  void deleteExceptShared(const secure::KeychainQuery& query);
  std::vector<std::string> appOnlyGroups();
  void markShared();
  std::optional<AmbrelAccountInfo> readAppOnlyCopy();
  std::optional<std::string> containerFileURL() const;
  bool writeContainerFile(const std::string& data);
  void deleteContainerFile();

  // Server client.
  std::shared_ptr<net::HttpTask> post(const std::string& path, const base::Dict& body,
                                      const std::map<std::string, std::string>& headers, ServerCompletion completion);
  std::shared_ptr<net::HttpTask> bearer(const std::string& method, const std::string& path, const std::string& token,
                                        ServerCompletion completion);
  std::map<std::string, std::string> versionHeaders();
  base::Dict identity() const;
  base::Dict device();
  static std::string message_for_httpCode(const std::optional<std::string>& code, int status);
  static std::optional<std::string> serverText(const std::optional<std::string>& text);
  static void apply_session_to(const base::Dict& session, AmbrelAccountInfo& record);
  // "Linux 6.1.0": the kernel's major, minor and patch numbers, the patch always written.
  static std::string osVersion();
  // The body of an answer as an object: empty for an empty body, one that is not
  // JSON, or JSON whose top level is not an object.
  static base::Dict answerObject(const std::string& body);

  // Email code sign-in and news sign-up. Each completion runs once, on the main
  // queue, unless the service is destroyed first.
  using Done = std::function<void(bool)>;
  void signUp_email(const std::string& address, std::function<void()> done = {});
  void startEmailSignIn_email(const std::string& address, Done done);
  void verifyEmailSignIn_email_code(const std::string& address, const std::string& code, Done done);

  // The browser sign-in's page: the base address's "subscribe/web" with the
  // provider, this program, its return scheme, the proof key's challenge and
  // the state the page hands back unchanged in its return.
  std::string signInPageURL(AmbrelProvider provider, const std::string& challenge, const std::string& state);
  // Opens the page and waits for the return through the program's URL scheme.
  void signIn_with_from(AmbrelProvider provider, Done done);
  void signInWithApple_from(Done done) { signIn_with_from(AmbrelProvider::apple, std::move(done)); }
  // True when the address has the program's scheme; hands it to a waiting
  // browser sign-in, once, when it carries that sign-in's state (any other is
  // ignored, since any web page can open such an address). The address is
  // never logged.
  bool handleOpenURL(const std::string& url);
  void cancelBrowserSignIn();

  // Token renewal under the lock shared by the maker's programs.
  struct SessionProblem {
    enum class Kind { failed, missing, ended };
    Kind kind = Kind::failed;
    std::optional<std::string> code;  // failed only
    int status = 0;                   // failed only
    static SessionProblem failed(std::optional<std::string> code, int status) { return {Kind::failed, std::move(code), status}; }
    static SessionProblem missing() { return {Kind::missing, std::nullopt, 0}; }
    static SessionProblem ended() { return {Kind::ended, std::nullopt, 0}; }
    bool operator==(const SessionProblem&) const = default;
  };
  // The access token, or the problem, or neither for a failed transfer.
  struct Renewal {
    std::optional<std::string> token;
    std::optional<SessionProblem> problem;
  };
  void refreshAccessToken(std::function<void(Renewal)> done);
  // Once per run, when a stored sign-in can be renewed and its token is about to
  // expire: true when the server ended the session (this program is then signed out).
  void sessionEndedAtLaunch(Done done);

  // Account deletion.
  void deleteAccount(Done done);

  // Configuration.
  [[nodiscard]] std::unique_ptr<ConfigFetch> loadConfig();
  bool googleAvailable() const;
  bool appleAvailable() const;
  std::string privacyURL() const;
  std::string title() const;
  std::string note() const;

  // Other apps.
  std::vector<AmbrelOtherApp> otherApps() const;
  static std::string shortName(const std::string& name);
  // Loads a tile's icon from the maker's site: a PNG of at most kMaxIconBytes,
  // or none (no address, a failed transfer, any status but 200, too large, not a
  // PNG). The completion runs on the main queue.
  static constexpr std::size_t kMaxIconBytes = 256 * 1024;
  std::shared_ptr<net::HttpTask> loadIcon(const AmbrelOtherApp& app,
                                          std::function<void(std::optional<std::string>)> completion);

 private:
  void announce(Property property);
  std::optional<std::string> validEmail(const std::string& address);
  bool finishSignIn(const base::Dict& answer, const std::string& method);
  void failWithServerAnswer(const ServerAnswer& answer);
  void linkBrowserReturn(AmbrelProvider provider, const std::string& verifier, const std::optional<std::string>& url,
                         const Done& done);
  void renewWithLock(std::optional<std::string> remembered, std::function<void(Renewal)> done);
  void renewThenDelete(Done done);
  void sendDelete(const std::string& token, bool renewed, Done done);
  void finishDelete(bool result, const Done& done);
  void observeActivation();

  AmbrelAccountContext context_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  std::optional<AmbrelAccountInfo> account_;
  bool signedUpWithoutAccount_ = false;
  std::optional<AmbrelConfig> config_;
  std::optional<Busy> busy_;
  std::optional<Status> status_;
  std::optional<std::string> deleteError_;
  bool buttonInToolbar_ = false;
  bool sheetRequested_ = false;
  bool deferLaunchSheet_ = false;

  std::string app_;
  std::string scheme_;
  bool browserReturnPending_ = false;
  // The waiting browser sign-in: resumed with the return address, or with none
  // when it was cancelled.
  std::function<void(std::optional<std::string>)> browserReturn_;
  // The state of the waiting sign-in's page; its return must carry it.
  std::string browserState_;
  std::function<void()> cancelBrowserTimeout_;
  bool sessionChecked_ = false;

  std::vector<std::pair<ObserverToken, std::shared_ptr<Observer>>> observers_;
  ObserverToken nextObserver_ = 1;
  std::uint64_t activationToken_ = 0;
};
