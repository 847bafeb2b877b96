#pragma once
// The open and save panels. Projects (folders NAME.<extension>) are documents
// in them: one typed, picked or gone into is the choice, while other folders
// are walked through. The open panel lists the package's file too (inside a
// project, picking it picks the project) and no other file. Main thread only.

#include <QFileDialog>
#include <QFileIconProvider>
#include <string>

namespace app {

class ProjectPanel : public QFileDialog {
 public:
  enum class Mode { Open, Save };
  ProjectPanel(QWidget* parent, Mode mode, const QString& folder, const std::string& extension,
               const std::string& typeName, const std::string& packageFile = {});

  // Shows the panel; the path chosen, or empty when cancelled.
  QString run();

 protected:
  void accept() override;

 private:
  class Icons : public QFileIconProvider {
   public:
    Icons(QString extension, QString typeName) : extension_(std::move(extension)), typeName_(std::move(typeName)) {}
    QIcon icon(const QFileInfo& info) const override;
    // A project's kind is its type's name, not "Folder".
    QString type(const QFileInfo& info) const override;

   private:
    QString extension_;
    QString typeName_;
  };

  bool isProject(const QString& path) const;
  void choose(const QString& path);

  Mode mode_;
  QString extension_;
  QString chosen_;
  Icons icons_;
};

}  // namespace app
