#pragma once
// The support model against a local HTTPS report server: its own user
// defaults, a clock the test sets, a scheduler that only records what it is
// asked to run later, and an account service to sign in with.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AmbrelAccount/AmbrelAccount.h"
#include "platform/base/UserDefaults.h"
#include "support/AmbrelSupport.h"
#include "tests/AccountServer/AccountTestServer.h"

namespace supporttest {

inline const std::string kHost = "reports.example.test";
inline const std::string kEndpoint = "https://" + kHost;
inline const std::string kKey = "0123456789abcdef0123456789abcdef";

// Runs nothing by itself: a test fires the resends one by one, and the clock
// moves on by each one's pause.
struct RecordingScheduler {
  struct Entry {
    std::chrono::milliseconds pause;
    std::function<void()> task;
    bool cancelled = false;
  };
  std::vector<std::shared_ptr<Entry>> entries;
  std::size_t fired = 0;
  double* clock = nullptr;

  std::function<std::function<void()>(std::chrono::milliseconds, std::function<void()>)> hook();
  std::size_t pending() const;
  // Runs the oldest waiting entry; false when none waits.
  bool fireNext();
  std::vector<std::chrono::milliseconds> pauses() const;
};

class SupportFixture {
 public:
  SupportFixture();
  ~SupportFixture();

  AmbrelSupportContext context();
  // A model over this fixture's defaults (made anew after `reload`).
  AmbrelSupport& model();
  // Drops the model and makes a new one from what the defaults hold: a relaunch.
  AmbrelSupport& relaunch();
  void signIn(const std::string& email);

  // Runs the main queue until the condition holds, or ten seconds.
  static bool pumpUntil(const std::function<bool()>& done);
  // Runs the main queue for a moment, for what must not happen.
  static void linger();
  // A new server (the old one stops first), answering reports with 200 "{}".
  void restartServer();
  // Sends and waits until the message's request was answered (it is no longer
  // in flight, or a resend waits).
  bool sendAndSettle(const std::string& text);
  const AmbrelSupportMessage& last() { return model().messages().back(); }
  std::optional<std::string> storedHistory() const;
  void storeHistory(const std::string& data);

  std::unique_ptr<testsupport::AccountTestServer> server;
  AmbrelSupportSettings settings{kEndpoint, kKey};
  double clock = 1.7e12;
  RecordingScheduler scheduler;
  std::unique_ptr<base::UserDefaults> defaults;
  std::unique_ptr<AmbrelAccount> account;

 private:
  std::unique_ptr<AmbrelSupport> model_;
};

}  // namespace supporttest
