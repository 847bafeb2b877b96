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
#include <cstring>
#include <filesystem>

#include "platform/app/Workspace.h"
#include "tests/support/QtSpin.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestFolders.h"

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

// A folder nothing can open is told, with the folder; one opened says nothing.
TEST(WorkspaceTest, AFolderNoApplicationCanOpenIsTold) {
  application();
  const std::string bin = testsupport::makeTempFolder("bin");
  const std::string takes = testsupport::makeTempFolder("takes");
  testsupport::writeTextFile(takes + "/take 1.midi", "MThd");
  std::vector<std::string> told;
  app::Workspace::setFailureNotice([&](const std::string& message) { told.push_back(message); });
  const struct {
    const char* label;
    const char* opener;  // the xdg-open on the path, none when null
    bool tellsIt;
  } cases[] = {
      {"opened", "#!/bin/sh\necho \"$1\" > \"${0%/*}/asked\"\nexit 0\n", false},
      {"no application for folders", "#!/bin/sh\necho \"$1\" > \"${0%/*}/asked\"\nexit 3\n", true},
      {"no xdg-open at all", nullptr, true},
      // Outside a desktop session xdg-open waits for the file manager it ran:
      // that application ending badly later says nothing of the folder.
      {"the file manager it ran ends badly later",
       "#!/bin/sh\necho \"$1\" > \"${0%/*}/asked\"\n/bin/sleep 11\n: > \"${0%/*}/ended\"\nexit 4\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    told.clear();
    std::filesystem::remove(bin + "/xdg-open");
    std::filesystem::remove(bin + "/asked");
    std::filesystem::remove(bin + "/ended");
    if (c.opener) {
      testsupport::writeTextFile(bin + "/xdg-open", c.opener);
      std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    }
    testsupport::ScopedEnv path("PATH", bin.c_str());
    app::Workspace::openFolder(takes + "/take 1.midi");  // a file: its folder opens
    if (c.opener) {
      // The stand-in's one write lands after its shell made the file: wait for the line itself.
      ASSERT_TRUE(testsupport::spinUntil([&] {
        return std::filesystem::exists(bin + "/asked") && !testsupport::readTextFile(bin + "/asked").empty() &&
               !told.empty() == c.tellsIt;
      }));
      const QString asked = QUrl::fromLocalFile(QString::fromStdString(takes)).toString(QUrl::FullyEncoded);
      EXPECT_EQ(testsupport::readTextFile(bin + "/asked"), asked.toStdString() + "\n");
    } else {
      ASSERT_TRUE(testsupport::spinUntil([&] { return !told.empty(); }));
    }
    const bool endsLater = c.opener && std::strstr(c.opener, "ended");
    if (endsLater) {
      ASSERT_TRUE(testsupport::spinUntil([&] { return std::filesystem::exists(bin + "/ended"); }));
    }
    // Nothing more comes later.
    testsupport::spinUntil([] { return false; }, std::chrono::milliseconds(200));
    if (c.tellsIt) {
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0],
                "No application on this desktop opens folders, so \u201c" + takes + "\u201d could not be shown.");
    } else {
      EXPECT_TRUE(told.empty());
    }
  }
  app::Workspace::setFailureNotice({});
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
