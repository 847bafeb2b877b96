#pragma once
// Two of the maker's "apps" in one test process: each with its own defaults,
// data folder, notification center and keychain groups, all over one in-memory
// keychain store. Every account log line of the test run is kept, and so is
// every secret the tests use, for the log audit that runs after them.

#include <memory>
#include <string>
#include <vector>

#include "AmbrelAccount/AmbrelAccount.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/secure/MemoryKeychain.h"

namespace accounttest {

inline const std::string kHost = "account.ambrelmusic.com";
inline const std::string kOwnGroup = "AMBRELTEAM.org.tolvane.Tolvane";
inline const std::string kOtherGroup = "AMBRELTEAM.com.ambrelmusic.chordwell";

struct TestApp {
  std::shared_ptr<secure::MemoryKeychain> keychain;
  std::unique_ptr<base::UserDefaults> defaults;
  std::unique_ptr<base::NotificationCenter> center;
  std::string dataFolder;
  AmbrelAccountContext context() const;
};

// `groups` empty: the program's own group, then the shared one.
TestApp makeApp(const std::shared_ptr<secure::MemoryKeychainStore>& store, const std::string& name,
                std::vector<std::string> groups = {});

// Notes a token, code or verifier the test hands to the service; returns it.
std::string secret(const std::string& value);

// A record with tokens (all noted as secrets).
AmbrelAccountInfo sampleAccount(const std::string& id, std::optional<std::string> deviceId = std::nullopt);

// While one exists, the service's log lines are also collected here.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  bool has(const std::string& line) const;
  void clear() { lines.clear(); }
  std::vector<std::string> lines;
};

// Runs the main queue until `done` or ten seconds.
bool pumpUntil(const std::function<bool()>& done);

}  // namespace accounttest
