#include "platform/app/ProjectPanel.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

namespace app {

QIcon ProjectPanel::Icons::icon(const QFileInfo& info) const {
  if (info.isDir() && info.suffix() == extension_ && !QApplication::windowIcon().isNull())
    return QApplication::windowIcon();
  if (info.isDir() && info.suffix() == extension_) return QFileIconProvider::icon(File);
  return QFileIconProvider::icon(info);
}

ProjectPanel::ProjectPanel(QWidget* parent, Mode mode, const QString& folder, const std::string& extension,
                           const std::string& typeName)
    : QFileDialog(parent, mode == Mode::Open ? "Open" : "Save", folder),
      extension_(QString::fromStdString(extension)),
      icons_(extension_) {
  // Our own panel on every desktop: a native one shows projects as plain folders.
  setOption(QFileDialog::DontUseNativeDialog);
  setIconProvider(&icons_);
  setNameFilter(QString::fromStdString(typeName + " (*." + extension + ")"));
  if (mode == Mode::Open) {
    setObjectName("OpenPanel");
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::Directory);
  } else {
    setObjectName("SavePanel");
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    // The panel asks only about files; a project is a folder, so the caller asks.
    setOption(QFileDialog::DontConfirmOverwrite);
  }
  // Going into a project (a double click) chooses it.
  connect(this, &QFileDialog::directoryEntered, this, [this](const QString& entered) {
    if (isProject(entered)) choose(entered);
  });
}

QString ProjectPanel::run() {
  chosen_.clear();
  if (exec() != QDialog::Accepted) return {};
  return chosen_.isEmpty() ? selectedFiles().value(0) : chosen_;
}

bool ProjectPanel::isProject(const QString& path) const {
  return path.endsWith("." + extension_) && QFileInfo(path).isDir();
}

void ProjectPanel::choose(const QString& path) {
  chosen_ = QDir::cleanPath(path);
  QDialog::done(QDialog::Accepted);
}

void ProjectPanel::accept() {
  // A project's name typed whole would take the panel into the folder.
  if (auto* name = findChild<QLineEdit*>("fileNameEdit"); name && !name->text().isEmpty()) {
    const QString typed = QDir(directory()).absoluteFilePath(name->text());
    if (isProject(typed)) return choose(typed);
  }
  QFileDialog::accept();
}

}  // namespace app
