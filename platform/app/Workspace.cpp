#include "platform/app/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace app {

namespace {

Workspace::Handler& testHandler() {
  static Workspace::Handler handler;
  return handler;
}

void openFolder(const std::string& path) {
  const QFileInfo info(QString::fromStdString(path));
  const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace

bool Workspace::openURL(const std::string& url) {
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  if (!address.isValid() || (address.scheme() != "https" && address.scheme() != "http")) return false;
  if (testHandler().openURL) return testHandler().openURL(url);
  return QDesktopServices::openUrl(address);
}

void Workspace::revealInFileViewer(const std::string& path) {
  if (testHandler().reveal) {
    testHandler().reveal(path);
    return;
  }
  showItemsOverBus(path, [path] { openFolder(path); });
}

void Workspace::showItemsOverBus(const std::string& path, std::function<void()> failed) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    failed();
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  const QString uri = QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded);
  call << QStringList{uri} << QString();
  // Asynchronous: a file manager that starts slowly never holds the interface up.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [failed = std::move(failed)](QDBusPendingCallWatcher* w) {
    if (w->isError()) failed();
    w->deleteLater();
  });
}

void Workspace::setHandlerForTests(Handler handler) { testHandler() = std::move(handler); }

}  // namespace app
