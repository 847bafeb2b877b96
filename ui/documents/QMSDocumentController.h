#pragma once
// The controller of one document: it owns the document's event center
// "tolvane_doc", its undo manager and its project controller, reads and writes
// the project for the document, and is what the project controller reaches as
// its document. Made by the document; main thread only.

#include <functional>
#include <memory>
#include <string>

#include "engine/QMSAudioManagerDocument.h"
#include "wrenlow/WRLUndoManager.h"

class QMSController;
class QMSDocument;
class QMSProjectInfoController;
class QWidget;

class QMSDocumentController : public QMSAudioManagerDocument, public std::enable_shared_from_this<QMSDocumentController> {
 public:
  // initWithDocument: the document is held weakly; the controller is new.
  explicit QMSDocumentController(QMSDocument* document);
  ~QMSDocumentController() override;

  void qms_prepare_document_controller();
  void qms_pre_load_interface();
  void qms_post_load_interface();
  void qms_set_intiliazed();

  bool qms_load_ofType_error(const std::string& path, const std::string& type, std::string* error);
  bool qms_save_ofType_error(const std::string& path, const std::string& type, std::string* error);

  // QMSProjectDocument.
  std::shared_ptr<WRLEventCenter> qms_notification_center() const override { return my_notification_center; }
  WRLUndoManager& qms_undo_manager() override { return my_undo_manager; }
  void qms_error_completionHandler(const WRLError& error, std::function<void()> completion) override;

  // The document's QMSDocumentWindow, or null.
  QWidget* qms_window() const;
  std::string qms_name() const;
  std::string qms_document_name() const override { return qms_name(); }
  // The document goes away: the coordinator drops it.
  void qms_closed();

  QMSDocument* qms_document() const { return my_document; }
  const std::shared_ptr<QMSProjectInfoController>& qms_project_info_controller() const override {
    return my_project_info_controller;
  }
  bool qms_is_new() const { return is_new_; }
  void setQms_is_new(bool isNew) { is_new_ = isNew; }
  bool isInitialized() const { return my_initialized; }

  // The controllers of the window's two views (top bar, on-screen keyboard)
  // belong to the interface (ui/), which installs how they are made; each
  // document makes its own when it is prepared. None without a factory.
  using ViewControllerFactory = std::function<std::shared_ptr<QMSController>(QMSDocument*)>;
  static void setTopViewControllerFactory(ViewControllerFactory factory);
  static void setPianoRollViewControllerFactory(ViewControllerFactory factory);
  const std::shared_ptr<QMSController>& qms_top_view_controller() const { return my_top_view_controller; }
  const std::shared_ptr<QMSController>& qms_piano_roll_view_controller() const {
    return my_piano_roll_view_controller;
  }

  // The document is being destroyed; the controller may live on a little
  // (the coordinator holds it) but no longer reaches it.
  void qmi_detach_document() { my_document = nullptr; }

 private:
  QMSDocument* my_document;
  bool is_new_ = true;
  bool my_initialized = false;
  WRLUndoManager my_undo_manager;
  std::shared_ptr<WRLEventCenter> my_notification_center;
  std::shared_ptr<QMSProjectInfoController> my_project_info_controller;
  std::shared_ptr<QMSController> my_top_view_controller;
  std::shared_ptr<QMSController> my_piano_roll_view_controller;
};
