/*
 * Ties a document to its controller, its undo manager and its window. Reading and saving pass
 * through the controller to the project, while packageContents takes the serialised project from
 * it without touching the disk. When a window has loaded, the project is made ready first, then
 * the main view is built, and only then is the document announced as initialized. The undo manager
 * holds the edited state and reports changes back through an observer. The controller is shared
 * and may outlive the document, so the destructor cuts each link between them.
 */
#include "ui/documents/QMSDocument.h"

#include <QHBoxLayout>
#include <QMenuBar>
#include <exception>

#include "engine/core/QMSLocalization.h"
#include "engine/core/QMSLogic.h"
#include "engine/core/QMSProjectInfoController.h"
#include "ui/documents/QMSCallStack.h"
#include "ui/documents/QMSDocumentController.h"
#include "ui/documents/QMSDocumentWindow.h"
#include "platform/app/UndoSource.h"
#include "platform/app/WindowController.h"
#include "wrenlow/WRLLog.h"
#include "wrenlow/ui/WRLView.h"

namespace {
// The scene of a document window, in points at normal scale.
constexpr int kSceneWidth = 1080, kSceneHeight = 580;

// The static is built on first use, so a factory can be set at any point in start-up. Each window
// calls the factory current at that moment; the default ignores the size it is given.
QMSDocument::MainViewFactory& mainViewFactory() {
  static QMSDocument::MainViewFactory factory = [](int, int) { return new WRLView; };
  return factory;
}
}  // namespace

// The Edit menu's view of the document's undo manager.
class QMSDocument::Undo : public app::UndoSource {
 public:
  // The manager lives inside the document controller. undo_ is declared after
  // my_document_controller and so is destroyed before it, which keeps this reference valid.
  explicit Undo(WRLUndoManager& manager) : manager_(manager) {}
  bool canUndo() const override { return manager_.canUndo(); }
  std::string undoActionName() const override { return manager_.undoActionName(); }
  void undo() override { manager_.undo(); }
  bool canRedo() const override { return manager_.canRedo(); }
  std::string redoActionName() const override { return {}; }
  void redo() override {}
  std::string undoMenuTitle() const override { return title("Undo", canUndo() ? undoActionName() : ""); }
  std::string redoMenuTitle() const override { return title("Redo", canRedo() ? redoActionName() : ""); }

 private:
  // "Undo" alone, or the language's whole "Undo %@" with the action's name in
  // its place.
  static std::string title(const std::string& verb, const std::string& name) {
    // With the name "Move", "Undo %@" is looked up and its "%@" replaced, giving "Undo Move" in
    // English. Without a localization the English text is used, and a translation that lacks "%@"
    // is returned as it stands.
    const QMSLocalization* localization = QMSLogic::shared().qms_localization();
    auto text = [&](const std::string& english) { return localization ? localization->text(english) : english; };
    if (name.empty()) return text(verb);
    std::string format = text(verb + " %@");
    const auto at = format.find("%@");
    return at == std::string::npos ? format : format.replace(at, 2, name);
  }

  WRLUndoManager& manager_;
};

void QMSDocument::setMainViewFactory(MainViewFactory factory) { mainViewFactory() = std::move(factory); }

// Preparation is a separate step because the controller calls shared_from_this, which works only
// once make_shared has returned. The view controller factories run within it, when
// my_document_controller is set but undo_ is still null.
QMSDocument::QMSDocument() : my_document_controller(std::make_shared<QMSDocumentController>(this)) {
  my_document_controller->qms_prepare_document_controller();
  undo_ = std::make_unique<Undo>(my_document_controller->qms_undo_manager());
  my_document_controller->qms_undo_manager().setChangeObserver([this] { changeCountDidChange(); });
}

// The order matters: the coordinator drops the controller while it can still reach this document,
// then the observer that captures this is removed, and then the controller's plain pointer is
// cleared. A controller kept alive elsewhere thus cannot call back into a destroyed document.
QMSDocument::~QMSDocument() {
  my_document_controller->qms_closed();
  my_document_controller->qms_undo_manager().setChangeObserver(nullptr);
  my_document_controller->qmi_detach_document();
  // The window goes before the document it shows.
  closeWindows();
  WRLLog::shared().Log_varlog(5, "dealloc QMSDocument %p", static_cast<void*>(this));
}

bool QMSDocument::readFromPath(const std::string& path, app::Error* error) {
  WRLLog::shared().Log_varlog(4, "readFromURL %s", path.c_str());
  // Cleared before loading, so that qms_pre_load_interface does not later replace the project just
  // read with the default one.
  my_document_controller->setQms_is_new(false);
  std::string reason;
  const bool read = my_document_controller->qms_load_ofType_error(path, "Tolvane Project", &reason);
  if (!read && error) error->message = reason.empty() ? "Its project file is missing or damaged." : reason;
  return read;
}

bool QMSDocument::writeToPath(const std::string& path, app::Error* error) {
  WRLLog::shared().Log_varlog(4, "writeToURL %s", path.c_str());
  std::string reason;
  const bool written = my_document_controller->qms_save_ofType_error(path, "Tolvane Project", &reason);
  if (!written && error) error->message = reason;
  return written;
}

bool QMSDocument::packageContents(app::PackageContents* contents, app::Error* error) {
  WRLLog::shared().Log_varlog(4, "writeToURL %s", filePath() ? filePath()->c_str() : autosavePath().c_str());
  const auto& project = my_document_controller->qms_project_info_controller();
  std::string bytes = project ? project->qms_save_contents() : std::string();
  // An absent project and an empty serialisation are treated alike: the call fails and contents
  // gets no entry.
  if (bytes.empty()) {
    if (error) error->message = "The project has nothing to write.";
    return false;
  }
  contents->emplace_back("ProjectInfo.plist", std::move(bytes));
  return true;
}

std::unique_ptr<app::Window> QMSDocument::makeWindow() { return std::make_unique<QMSDocumentWindow>(); }

// Runs once the window exists. An exception is logged and goes no further, but it skips the
// remaining steps, so the document is then not marked initialized; the same holds when there is no
// QMSDocumentWindow.
void QMSDocument::windowControllerDidLoadWindow(app::WindowController& controller) {
  auto& log = WRLLog::shared();
  try {
    log.Log_varlog(4, "Start LoadInterface");
    my_document_controller->qms_pre_load_interface();
    QMSDocumentWindow* window = main_window();
    if (!window) return;
    auto* content = new QWidget;
    content->setMinimumSize(1, 1);
    window->setCentralWidget(content);
    // The menu bar takes its height from the window, so it is added on top: a bar 22 high gives a
    // window of 1080 by 602 and leaves 580 for the scene.
    window->resize(kSceneWidth, kSceneHeight + window->menuBar()->sizeHint().height());
    content->resize(kSceneWidth, kSceneHeight);
    my_main_view = mainViewFactory()(kSceneWidth, kSceneHeight);
    my_main_view->setParent(content);
    my_main_view->setGeometry(0, 0, kSceneWidth, kSceneHeight);
    // The main view follows the content view in width and height.
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(my_main_view);
    my_main_view->wrl_prepare_view();
    my_document_controller->qms_post_load_interface();
    log.Log_varlog(4, "End LoadInterface");
  } catch (const std::exception& e) {
    log.Log_varlog(1, "%s Loading QMSDocument %s", e.what(), qms_call_stack_symbols().c_str());
  } catch (...) {
    log.Log_varlog(1, "%s Loading QMSDocument %s", "unknown exception", qms_call_stack_symbols().c_str());
  }
}

app::UndoSource* QMSDocument::undoSource() { return undo_.get(); }

bool QMSDocument::isDocumentEdited() const { return my_document_controller->qms_undo_manager().isDocumentEdited(); }

// Passes the change to the undo manager, which isDocumentEdited reads. A redo counts as a change
// done; types not listed here leave the state as it is.
void QMSDocument::updateChangeCount(app::ChangeType change) {
  auto& manager = my_document_controller->qms_undo_manager();
  switch (change) {
    case app::ChangeType::Done:
    case app::ChangeType::Redone: manager.updateChangeCount(WRLUndoManager::Change::Done); break;
    case app::ChangeType::Undone: manager.updateChangeCount(WRLUndoManager::Change::Undone); break;
    case app::ChangeType::Cleared: manager.updateChangeCount(WRLUndoManager::Change::Cleared); break;
  }
}

// Looks only at the first window controller, and gives null if its window is of another class.
QMSDocumentWindow* QMSDocument::main_window() const {
  if (windowControllers().empty()) return nullptr;
  return qobject_cast<QMSDocumentWindow*>(windowControllers().front()->window());
}
