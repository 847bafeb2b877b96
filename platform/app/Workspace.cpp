/*
 * Opens web addresses, and shows files in the desktop's file manager by trying one way after
 * another. revealInFileViewer asks the file manager service over the session bus; if the bus is
 * not connected or the call ends in an error, openFolder runs xdg-open, and if that fails too, the
 * installed notice gets a message. Replies and process exits are handled in callbacks, so the
 * caller of these steps gets no result back. The test handler replaces the browser and the reveal
 * step, while openFolder and showItemsOverBus do not consult it.
 */
#include "platform/app/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <chrono>

namespace app {

namespace {

Workspace::Handler& testHandler() {
  static Workspace::Handler handler;
  return handler;
}

std::function<void(const std::string&)>& failureNotice() {
  static std::function<void(const std::string&)> notice;
  return notice;
}

void tellCannotOpen(const QString& folder) {
  const std::string message = "No application on this desktop opens folders, so \u201c" + folder.toStdString() +
                              "\u201d could not be shown.";
  if (failureNotice()) failureNotice()(message);
}

}  // namespace

void Workspace::openFolder(const std::string& path) {
  const QFileInfo info(QString::fromStdString(path));
  // /home/a/b.txt gives /home/a, while the folder /home/a gives itself; a path that does not exist
  // counts as a file, so its parent is opened.
  const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  // xdg-open itself, not QDesktopServices: only its exit status says whether
  // anything opened the folder (it answers 3 or 4 when nothing could).
  auto* opener = new QProcess;
  opener->setProgram("xdg-open");
  opener->setArguments({QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)});
  opener->setStandardOutputFile(QProcess::nullDevice());
  opener->setStandardErrorFile(QProcess::nullDevice());
  // Outside a desktop session xdg-open runs the file manager it found in the
  // foreground: an answer that comes after a while is that application's own
  // ending, and the folder was shown.
  const auto started = std::chrono::steady_clock::now();
  QObject::connect(opener, &QProcess::finished, [opener, folder, started](int code, QProcess::ExitStatus status) {
    // Exit code 3 after 0.2 s tells the user; the same code after 60 s is taken for the file
    // manager's own ending and stays silent.
    const bool answeredAtOnce = std::chrono::steady_clock::now() - started < std::chrono::seconds(10);
    if (answeredAtOnce && (status != QProcess::NormalExit || code != 0)) tellCannotOpen(folder);
    opener->deleteLater();
  });
  QObject::connect(opener, &QProcess::errorOccurred, [opener, folder](QProcess::ProcessError error) {
    // A process that failed to start emits no finished signal, so this branch must report and
    // delete the opener itself; after a crash, finished still comes and does both.
    if (error != QProcess::FailedToStart) return;
    tellCannotOpen(folder);
    opener->deleteLater();
  });
  opener->start();
}

void Workspace::setFailureNotice(std::function<void(const std::string& message)> notice) {
  failureNotice() = std::move(notice);
}

bool Workspace::openURL(const std::string& url) {
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  // The scheme check comes before the test handler, so tests see the same refusals as the desktop,
  // for instance of a file: address.
  if (!address.isValid() || (address.scheme() != "https" && address.scheme() != "http")) return false;
  if (testHandler().openURL) return testHandler().openURL(url);
  return QDesktopServices::openUrl(address);
}

void Workspace::revealInFileViewer(const std::string& path) {
  if (testHandler().reveal) {
    testHandler().reveal(path);
    return;
  }
  showItemsOverBus(path, [path] { Workspace::openFolder(path); });
}

void Workspace::showItemsOverBus(const std::string& path, std::function<void()> failed) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    // Called here before the function returns, whereas a failed reply calls it later from the
    // event loop.
    failed();
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  const QString uri = QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded);
  call << QStringList{uri} << QString();
  // Asynchronous: a file manager that starts slowly never holds the interface up.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
  // The watcher deletes itself after its one answer; a call left unanswered for 5000 ms also
  // finishes, as an error, and so reaches the fallback.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [failed = std::move(failed)](QDBusPendingCallWatcher* w) {
    if (w->isError()) failed();
    w->deleteLater();
  });
}

void Workspace::setHandlerForTests(Handler handler) { testHandler() = std::move(handler); }

}  // namespace app
