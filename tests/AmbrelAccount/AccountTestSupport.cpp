/*
 * Builds the separate programs that the account tests run side by side, and keeps what the log
 * audit needs. `makeApp` gives each program its own folder, defaults and notification center over
 * a keychain store the caller passes in, and `TestApp::context` turns that into what the service
 * is constructed from. A log observer installed during static initialization appends each line to
 * a file, and also to the current `LogCapture` if there is one.
 */
#include "tests/AmbrelAccount/AccountTestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "AmbrelAccount/AmbrelLog.h"
#include "platform/base/MainQueue.h"
#include "platform/net/HttpSession.h"
#include "tests/support/TestFolders.h"

namespace accounttest {
namespace {

std::string auditFile(const char* kind) {
  std::filesystem::create_directories(TOLVANE_ACCOUNT_LOG_AUDIT_DIR);
  // The process id keeps test processes that run in parallel out of each other's files, for
  // example "lines-4121.txt".
  return std::string(TOLVANE_ACCOUNT_LOG_AUDIT_DIR) + "/" + kind + "-" + std::to_string(::getpid()) + ".txt";
}

void append(const char* kind, const std::string& line) {
  std::ofstream(auditFile(kind), std::ios::app) << line << "\n";
}

// Holds one capture at a time; a newer one replaces it, and destroying either clears it.
LogCapture* capture = nullptr;

// Installed before any test runs: every line the service logs is kept.
const bool kLogKept = [] {
  AmbrelLog::setObserver([](AmbrelLog::Level, const std::string& line) {
    append("lines", line);
    if (capture) capture->lines.push_back(line);
  });
  return true;
}();

}  // namespace

AmbrelAccountContext TestApp::context() const {
  AmbrelAccountContext c;
  c.keychain = keychain;
  // The defaults and the center are borrowed, so the `TestApp` must outlive any service built from
  // this context. The HTTP session is new on each call.
  c.defaults = defaults.get();
  c.dataFolder = dataFolder;
  c.appVersion = "2.4.1";
  c.http = std::make_shared<net::HttpSession>();
  c.center = center.get();
  return c;
}

TestApp makeApp(const std::shared_ptr<secure::MemoryKeychainStore>& store, const std::string& name,
                std::vector<std::string> groups) {
  (void)kLogKept;
  // Only the name "other" selects the second program's group. Both programs also get the shared
  // group, which is how one can see the other's sign-in.
  if (groups.empty()) groups = {name == "other" ? kOtherGroup : kOwnGroup, AmbrelAccount::sharedGroup()};
  TestApp app;
  app.keychain = std::make_shared<secure::MemoryKeychain>(store, std::move(groups));
  const std::string folder = testsupport::makeTempFolder(name);
  app.defaults = std::make_unique<base::UserDefaults>(folder + "/defaults.plist");
  app.center = std::make_unique<base::NotificationCenter>();
  app.dataFolder = folder + "/data";
  return app;
}

LogCapture::LogCapture() {
  (void)kLogKept;
  capture = this;
}

LogCapture::~LogCapture() { capture = nullptr; }

bool LogCapture::has(const std::string& line) const {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string secret(const std::string& value) {
  // Written out before the value is returned, so it is on the list before the service can log it.
  append("secrets", value);
  return value;
}

// Tokens derive from the id: "r1" gives "at-r1-Zq81kLm". The same arguments give equal records, so
// tests can compare whole records.
AmbrelAccountInfo sampleAccount(const std::string& id, std::optional<std::string> deviceId) {
  AmbrelAccountInfo a;
  a.id = id;
  a.name = "Ada Player";
  a.email = "ada@example.test";
  a.method = "email";
  a.manageUrl = "https://ambrelmusic.com/account/";
  a.accessToken = secret("at-" + id + "-Zq81kLm");
  a.accessExpiresAt = 788918400.25;
  a.refreshToken = secret("rt-" + id + "-Pw0Jx3");
  a.deviceId = std::move(deviceId);
  return a;
}

bool pumpUntil(const std::function<bool()>& done) {
  return base::MainQueue::shared().runUntil(done, std::chrono::seconds(40));
}

}  // namespace accounttest
