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

QString ProjectPanel::Icons::type(const QFileInfo& info) const {
  if (info.isDir() && info.suffix() == extension_) return typeName_;
  return QFileIconProvider::type(info);
}

ProjectPanel::ProjectPanel(QWidget* parent, Mode mode, const QString& folder, const std::string& extension,
                           const std::string& typeName, const std::string& packageFile)
    : QFileDialog(parent, mode == Mode::Open ? "Open" : "Save", folder),
      mode_(mode),
      extension_(QString::fromStdString(extension)),
      icons_(extension_, QString::fromStdString(typeName)) {
  // Our own panel on every desktop: a native one shows projects as plain folders.
  setOption(QFileDialog::DontUseNativeDialog);
  setIconProvider(&icons_);
  if (mode == Mode::Open) {
    setObjectName("OpenPanel");
    setAcceptMode(QFileDialog::AcceptOpen);
    // A panel of files, not of folders: folders are walked through, projects
    // are picked; the type is named without its patterns.
    setFileMode(QFileDialog::ExistingFile);
    setOption(QFileDialog::HideNameFilterDetails);
    setNameFilter(QString::fromStdString(typeName + " (*." + extension + (packageFile.empty() ? "" : " " + packageFile) +
                                         ")"));
    setLabelText(QFileDialog::FileName, "Project:");
    setLabelText(QFileDialog::Accept, "Open");
  } else {
    setNameFilter(QString::fromStdString(typeName + " (*." + extension + ")"));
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
  // A project's name typed whole, or a project picked in the list, would take
  // the panel into the folder.
  if (auto* name = findChild<QLineEdit*>("fileNameEdit"); name && !name->text().isEmpty()) {
    const QString typed = QDir(directory()).absoluteFilePath(name->text());
    if (isProject(typed)) return choose(typed);
  } else if (mode_ == Mode::Open) {
    if (const QString picked = selectedFiles().value(0); isProject(picked)) return choose(picked);
  }
  QFileDialog::accept();
}

}  // namespace app
