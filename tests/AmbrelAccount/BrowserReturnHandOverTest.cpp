// The browser sign-in as a user goes through it: the service opens the sign-in
// page in "the browser", the page sends the browser on to a "tolvane:" address,
// the desktop starts a second Tolvane with that address, and the second launch
// hands it over the single-instance socket to the running one, whose account
// service exchanges it for a sign-in.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <optional>

#include "AmbrelAccount/AmbrelProofKey.h"
#include "AmbrelAccount/TLAccountBridge.h"
#include "app/AppDelegate.h"
#include "app/QMSAccountBridgeSeam.h"
#include "app/QMSApplication.h"
#include "platform/app/HandOver.h"
#include "platform/secure/Crypto.h"
#include "tests/AccountServer/AccountTestServer.h"
#include "tests/AccountServer/TestCertificates.h"
#include "tests/AmbrelAccount/AccountTestSupport.h"
#include "tests/support/QtSpin.h"

namespace {

using namespace accounttest;
using testsupport::AccountTestServer;
using testsupport::ScriptedAnswer;

// The user's browser: loads the page it is given, and where the page sends it
// to a "tolvane:" address, does what the desktop does with one: starts Tolvane
// with it.
class FakeBrowser : public QObject {
  Q_OBJECT
 public:
  explicit FakeBrowser(int port) : port_(port) {}
  std::vector<std::string> opened;
  std::optional<pid_t> secondLaunch;

 public slots:
  void open(const QUrl& url) {
    opened.push_back(url.toString().toStdString());
    httplib::SSLClient client("127.0.0.1", port_);
    client.set_ca_cert_path(testsupport::testCertificates(kHost).caFile.c_str());
    client.enable_server_certificate_verification(true);
    const auto page = client.Get(url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toStdString().c_str());
    if (!page || page->status / 100 != 3) return;
    const std::string next = page->get_header_value("Location");
    if (next.rfind("tolvane:", 0) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      execl(TOLVANE_BINARY, TOLVANE_BINARY, next.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    secondLaunch = pid;
  }

 private:
  int port_;
};

std::optional<int> waitForExit(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(10 * 1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return std::nullopt;
}

TEST(BrowserReturnHandOverTest, ThePagesReturnReachesTheRunningInstanceThroughASecondLaunch) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "tolvane-test";
  static char* argv[] = {name, nullptr};
  QMSApplication application(argc, argv);

  app::HandOver instance;
  ASSERT_EQ(instance.claim({}), app::HandOver::Role::Primary);
  QMSShellSeams seams = QMSShellSeams::notBuiltYet();
  seams.account = std::make_shared<QMSAccountBridgeSeam>();
  AppDelegate delegate(seams, &instance);
  delegate.applicationWillFinishLaunching();

  AccountTestServer server{kHost};
  const std::string handoff = secret("hand-over-e2e");
  ScriptedAnswer redirect = ScriptedAnswer::text(302, "");
  redirect.headers["Location"] = "tolvane://signin?ok=1&handoff=" + handoff + "&state={state}";
  server.script("GET", "subscribe/web", redirect);
  server.script("POST", "account/link",
                ScriptedAnswer::json(200, R"({"ok":true,"manageUrl":"https://m.test/","account":{"id":"g9","name":"Ida"}})"));

  FakeBrowser browser(server.port());
  QDesktopServices::setUrlHandler("https", &browser, "open");
  auto store = std::make_shared<secure::MemoryKeychainStore>();
  TestApp own = makeApp(store, "tolvane");
  AmbrelAccountContext context = own.context();
  context.openBrowser = [](const std::string& url) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
  };
  int raised = 0;
  context.raiseWindow = [&] { ++raised; };
  AmbrelAccount account(context);
  TLAccountBridge::useService(&account);
  TLAccountBridge::configure();

  std::optional<bool> result;
  account.signIn_with_from(AmbrelProvider::google, [&](bool ok) { result = ok; });
  EXPECT_TRUE(testsupport::spinUntil([&] { return result.has_value(); }, std::chrono::seconds(20)));
  QDesktopServices::unsetUrlHandler("https");
  TLAccountBridge::useService(nullptr);

  ASSERT_EQ(browser.opened.size(), 1u);
  ASSERT_TRUE(browser.secondLaunch);
  EXPECT_EQ(waitForExit(*browser.secondLaunch), 0) << "the second launch hands over and ends";
  EXPECT_EQ(result, true);
  ASSERT_TRUE(account.account());
  EXPECT_EQ(account.account()->method, "google");
  EXPECT_EQ(raised, 1);

  // The link carries the verifier whose digest is the challenge the page was opened with.
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "subscribe/web");
  ASSERT_EQ(seen[1].path, "account/link");
  const auto body = AmbrelAccount::answerObject(seen[1].body);
  const std::string verifier = secret(body.at("code_verifier").toString());
  const auto challenge = seen[0].query.find("code_challenge");
  ASSERT_NE(challenge, seen[0].query.end());
  EXPECT_EQ(AmbrelProofKey::base64url(secure::sha256(verifier)), challenge->second);
  EXPECT_EQ(body.at("handoff"), base::Value(handoff));
}

}  // namespace

#include "BrowserReturnHandOverTest.moc"
