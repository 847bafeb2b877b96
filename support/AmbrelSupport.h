#pragma once
// The support chat's model: the history of at most 50 messages kept in the
// user defaults, each posted on its own as one report to the support-report
// service, with up to four automatic resends after 5, 10, 20 and 40 s for
// answers that say "later". Main thread only: answers and resends come back on
// the main queue. Nothing in the program waits for it; `stop` ends every
// transfer and resend, so quitting never waits on the network.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/AmbrelSupportMessage.h"
#include "support/AmbrelSupportReport.h"
#include "support/AmbrelSupportSettings.h"

class AmbrelAccount;
namespace base {
class UserDefaults;
}
namespace net {
class HttpSession;
class HttpTask;
}  // namespace net

// What the model works with; the program's own in `standard()`, doubles in tests.
struct AmbrelSupportContext {
  base::UserDefaults* defaults = nullptr;
  std::shared_ptr<net::HttpSession> http;
  // Read for the signed-in email only; null reads as signed out.
  AmbrelAccount* account = nullptr;
  // Read anew for every report.
  std::function<AmbrelSupportSettings()> settings;
  // Wall-clock milliseconds since 1970.
  std::function<double()> now;
  // Runs the task once on the main thread after the pause; calling the result
  // on the main thread cancels it if it has not run.
  std::function<std::function<void()>(std::chrono::milliseconds, std::function<void()>)> after;
  std::string appVersion;
  std::string buildVersion;

  static AmbrelSupportContext standard();
};

class AmbrelSupport {
 public:
  static constexpr std::size_t maxHistory = 50;
  static constexpr int maxAutoRetries = 4;
  static constexpr std::chrono::seconds timeout{240};
  // The server's own words in a reason are cut to this many characters.
  static constexpr std::size_t maxServerText = 200;
  static constexpr char kHistoryKey[] = "AmbrelSupport.history";
  static constexpr char kDeviceIdKey[] = "AmbrelSupport.deviceId";

  // The program's one model, made (and its history loaded) on first use.
  static AmbrelSupport& shared();
  // Loads the history; a message stored while sending is failed now.
  explicit AmbrelSupport(AmbrelSupportContext context);
  // Cancels what is under way; their answers are never applied.
  ~AmbrelSupport();
  AmbrelSupport(const AmbrelSupport&) = delete;
  AmbrelSupport& operator=(const AmbrelSupport&) = delete;

  // Published state: observers are told after each change.
  const std::vector<AmbrelSupportMessage>& messages() const { return messages_; }
  bool isPresented() const { return isPresented_; }
  void setIsPresented(bool value);
  using Observer = std::function<void()>;
  using ObserverToken = std::uint64_t;
  ObserverToken addObserver(Observer observer);
  void removeObserver(ObserverToken token);

  // False when the text is blank: nothing changes. Otherwise the message is
  // added (the oldest dropped past 50), the history saved and the report sent.
  bool send(const std::string& text);
  bool canRetry(const AmbrelSupportMessage& message) const;
  // A failed message whose request is not running is sent again with four
  // fresh automatic resends; anything else is left alone.
  void retry(const AmbrelSupportMessage& message);
  // Drops every message that is not sending, and saves.
  void clear();
  // Cancels every transfer and scheduled resend; their messages stay as they
  // are (a sending one fails at the next launch). For the end of the run.
  void stop();

  std::string appName() const { return report().appName; }
  // Why no message can be sent with the current settings; none when it can.
  std::optional<std::string> cannotSendReason() const;
  // The descriptive values of a report made now.
  AmbrelSupportReport report() const;

  // White space and line breaks removed from both ends (Unicode's set).
  static std::string trimmed(const std::string& text);
  // The server's text as one plain line of at most `maxServerText` characters.
  static std::string plainServerText(const std::string& text);

 private:
  void changed();
  void save();
  void submit(double id);
  void resolve(double id, int status, const std::optional<std::string>& body, const std::optional<std::string>& error);
  void fail(double id, const std::string& reason);
  AmbrelSupportMessage* find(double id);
  std::string deviceId();

  AmbrelSupportContext context_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<AmbrelSupportMessage> messages_;
  bool isPresented_ = false;
  std::map<double, int> attempts_;
  std::set<double> inFlight_;
  std::map<double, std::shared_ptr<net::HttpTask>> tasks_;
  std::map<double, std::function<void()>> resends_;
  std::vector<std::pair<ObserverToken, std::shared_ptr<Observer>>> observers_;
  ObserverToken nextObserver_ = 1;
};
