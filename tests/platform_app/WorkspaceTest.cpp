// Showing a file in the file manager over a session bus of the test's own (a
// dbus-daemon started here, a file manager service played by the test), and
// which addresses the browser is given.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QUrl>

#include "platform/app/Workspace.h"
#include "tests/support/QtSpin.h"

namespace {

// A dbus-daemon for this process; the bus address is exported before Qt's
// session bus is first used.
struct PrivateBus {
  QProcess daemon;
  QString address;
  PrivateBus() {
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    if (!daemon.waitForStarted(5000)) return;
    while (!daemon.canReadLine() && daemon.waitForReadyRead(5000)) {
    }
    if (!daemon.canReadLine()) return;
    address = QString::fromUtf8(daemon.readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
  }
  ~PrivateBus() {
    daemon.kill();
    daemon.waitForFinished(5000);
  }
};

// Plays org.freedesktop.FileManager1 and notes each ShowItems call.
class FileManager : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.freedesktop.FileManager1" || message.member() != "ShowItems") return false;
    calls.push_back(message.arguments());
    connection.send(message.createReply());
    return true;
  }
  std::vector<QList<QVariant>> calls;
};

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "workspace-test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  return app ? *app : *QCoreApplication::instance();
}

TEST(WorkspaceTest, TheFileManagerServiceIsAskedToShowTheFileElseTheFallbackRuns) {
  PrivateBus bus;
  if (bus.address.isEmpty()) GTEST_SKIP() << "dbus-daemon could not be started";
  application();

  // No file manager on the bus: the fallback runs.
  bool failed = false;
  app::Workspace::showItemsOverBus("/tmp/takes/session_1.midi", [&] { failed = true; });
  EXPECT_TRUE(testsupport::spinUntil([&] { return failed; }));

  QDBusConnection service = QDBusConnection::connectToBus(bus.address, "file-manager");
  ASSERT_TRUE(service.isConnected());
  FileManager manager;
  ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/FileManager1", &manager));
  ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));
  failed = false;
  app::Workspace::showItemsOverBus("/tmp/takes/session 1.midi", [&] { failed = true; });
  ASSERT_TRUE(testsupport::spinUntil([&] { return !manager.calls.empty(); }));
  testsupport::spinUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_FALSE(failed);
  ASSERT_EQ(manager.calls[0].size(), 2);
  EXPECT_EQ(manager.calls[0][0].toStringList(), QStringList{"file:///tmp/takes/session%201.midi"});
  EXPECT_EQ(manager.calls[0][1].toString(), "");
  service.unregisterObject("/org/freedesktop/FileManager1");
  QDBusConnection::disconnectFromBus("file-manager");
}

TEST(WorkspaceTest, OnlyWebAddressesReachTheBrowser) {
  std::vector<std::string> opened;
  app::Workspace::setHandlerForTests({[&](const std::string& url) {
                                        opened.push_back(url);
                                        return true;
                                      },
                                      {}});
  EXPECT_TRUE(app::Workspace::openURL("https://example.org/plugins/free_plugins?category=fx"));
  EXPECT_FALSE(app::Workspace::openURL("file:///etc/passwd"));
  EXPECT_FALSE(app::Workspace::openURL("javascript:alert(1)"));
  EXPECT_FALSE(app::Workspace::openURL("not an address"));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/plugins/free_plugins?category=fx"}));
  app::Workspace::setHandlerForTests({});
}

}  // namespace
