/*
 * Holds what one document works with and steers its life from preparation to closing.
 * qms_prepare_document_controller must run first, since loading, saving and the initialized event
 * use the objects it makes. Loading and saving are handed to the project controller, with the
 * package folder created first if needed. The link to the document is a plain pointer that is
 * cleared when the document goes, after which name and window read as empty and null.
 */
#include "ui/documents/QMSDocumentController.h"

#include "engine/core/QMSConst.h"
#include "engine/core/QMSProjectInfoController.h"
#include "ui/documents/QMSController.h"
#include "ui/documents/QMSDocument.h"
#include "ui/documents/QMSDocumentWindow.h"
#include "ui/documents/QMSShellSeams.h"
#include "platform/app/WindowController.h"
#include "platform/base/FileManager.h"
#include "wrenlow/WRLLog.h"

namespace {
// Starts empty, in which case no view controller is made. A factory set later affects only
// documents prepared after that.
QMSDocumentController::ViewControllerFactory& topViewControllerFactory() {
  static QMSDocumentController::ViewControllerFactory factory;
  return factory;
}
QMSDocumentController::ViewControllerFactory& pianoRollViewControllerFactory() {
  static QMSDocumentController::ViewControllerFactory factory;
  return factory;
}
}  // namespace

void QMSDocumentController::setTopViewControllerFactory(ViewControllerFactory factory) {
  topViewControllerFactory() = std::move(factory);
}

void QMSDocumentController::setPianoRollViewControllerFactory(ViewControllerFactory factory) {
  pianoRollViewControllerFactory() = std::move(factory);
}

QMSDocumentController::QMSDocumentController(QMSDocument* document) : my_document(document) {}

QMSDocumentController::~QMSDocumentController() {
  WRLLog::shared().Log_varlog(5, "dealloc QMSDocumentController %p", static_cast<void*>(this));
  // The center is null if the controller was never prepared.
  if (my_notification_center) my_notification_center->wl_remove_listener(this);
}

// Needs a shared_ptr to own this object already, so it cannot be part of the constructor. The
// audio seam must also be installed by then, as it is used unchecked.
void QMSDocumentController::qms_prepare_document_controller() {
  my_notification_center = WRLEventCenter::WLNotificationCenter(kQMSDocumentCenterName);
  // The project controller gets only a weak pointer back; a shared one would form a cycle and
  // neither object would be freed.
  my_project_info_controller = std::make_shared<QMSProjectInfoController>(
      std::weak_ptr<QMSProjectDocument>(shared_from_this()), QMSShellSeams::shared().audio->project_services());
  if (const auto& make = topViewControllerFactory()) my_top_view_controller = make(my_document);
  if (const auto& make = pianoRollViewControllerFactory()) my_piano_roll_view_controller = make(my_document);
}

// Only a new document gets the default project; one read from disk has had the flag cleared
// beforehand.
void QMSDocumentController::qms_pre_load_interface() {
  if (is_new_) my_project_info_controller->qms_load_default();
}

void QMSDocumentController::qms_post_load_interface() { qms_set_intiliazed(); }

void QMSDocumentController::qms_set_intiliazed() {
  WRLLog::shared().Log_varlog(4, "qms_set_intiliazed %s", qms_name().c_str());
  // Set before the event is raised, so listeners that ask isInitialized get true.
  my_initialized = true;
  my_notification_center->wl_raise_event_key_value(this, p_doc_initialized, shared_from_this());
}

bool QMSDocumentController::qms_load_ofType_error(const std::string& path, const std::string&, std::string* error) {
  WRLLog::shared().Log_varlog(5, "Start LoadData %s", path.c_str());
  return my_project_info_controller->qms_load_from_path(path, error);
}

// The type is ignored. A missing package folder is created first, because the project file is
// written inside it; if that fails, the file system's reason is passed on and nothing is saved.
bool QMSDocumentController::qms_save_ofType_error(const std::string& path, const std::string&, std::string* error) {
  WRLLog::shared().Log_varlog(5, "Start SaveData %s", path.c_str());
  if (!base::fileExists(path)) {
    std::string reason;
    if (!base::createDirectory(path, true, &reason)) {
      WRLLog::shared().Log_varlog(2, "Cannot create directory %s", reason.c_str());
      if (error) *error = reason;
      return false;
    }
  }
  if (my_project_info_controller->qms_save_to_path(path)) return true;
  if (error) *error = "The project file cannot be written in " + path + ".";
  return false;
}

void QMSDocumentController::qms_error_completionHandler(const WRLError& error, std::function<void()> completion) {
  WRLLog::shared().wl_post_error_window_completionHandler(error, qms_window(), std::move(completion));
}

// Searches all the document's window controllers and returns the first window of the right class,
// so windows of other kinds are passed over.
QWidget* QMSDocumentController::qms_window() const {
  if (!my_document) return nullptr;
  for (const auto& controller : my_document->windowControllers())
    if (auto* window = qobject_cast<QMSDocumentWindow*>(controller->window())) return static_cast<QWidget*>(window);
  return nullptr;
}

std::string QMSDocumentController::qms_name() const { return my_document ? my_document->displayName() : std::string(); }

// Must run before qmi_detach_document, while the controller can still reach its document.
void QMSDocumentController::qms_closed() { QMSShellSeams::shared().audio->qms_closed_cocument_controller(this); }
