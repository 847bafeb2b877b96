#pragma once
// A project document: a package folder NAME.tolvane holding "ProjectInfo.plist".
// It owns its controller, hands reading and writing to it, and builds its
// window's content once the window exists. Main thread only.

#include <functional>
#include <memory>

#include "platform/app/Document.h"

class QMSDocumentController;
class QMSDocumentWindow;
class WRLView;

class QMSDocument : public app::Document {
 public:
  // The main view of a document window for the content size; replaceable, so
  // the window content can come from elsewhere. The default is an empty view.
  using MainViewFactory = std::function<WRLView*(int width, int height)>;
  static void setMainViewFactory(MainViewFactory factory);

  QMSDocument();
  ~QMSDocument() override;

  static constexpr bool autosavesInPlace() { return true; }
  static constexpr const char* windowNibName() { return "QMSDocument"; }

  bool readFromPath(const std::string& path, app::Error* error) override;
  bool writeToPath(const std::string& path, app::Error* error) override;
  // The package is its project file: serialised here, written on the disk queue.
  bool writesPackageContents() const override { return true; }
  bool packageContents(app::PackageContents* contents, app::Error* error) override;
  std::unique_ptr<app::Window> makeWindow() override;
  void windowControllerDidLoadWindow(app::WindowController& controller) override;
  app::UndoSource* undoSource() override;

  // The edited state is the undo manager's.
  bool isDocumentEdited() const override;
  void updateChangeCount(app::ChangeType change) override;

  QMSDocumentWindow* main_window() const;
  const std::shared_ptr<QMSDocumentController>& qms_document_controller() const { return my_document_controller; }
  WRLView* main_view() const { return my_main_view; }

 private:
  class Undo;
  std::shared_ptr<QMSDocumentController> my_document_controller;
  std::unique_ptr<Undo> undo_;
  WRLView* my_main_view = nullptr;
};
