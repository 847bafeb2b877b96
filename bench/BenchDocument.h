#pragma once
// A document for the coordinator's benchmarks: a project controller, its
// center and an undo manager, and no window.

#include <functional>
#include <memory>
#include <string>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSProjectInfoController.h"
#include "engine/QMSAudioManager.h"
#include "wrenlow/WRLEventCenter.h"

namespace benchsupport {

struct BenchDocument : QMSAudioManagerDocument {
  std::shared_ptr<WRLEventCenter> center = WRLEventCenter::WLNotificationCenter(kQMSDocumentCenterName);
  WRLUndoManager undo;
  std::shared_ptr<QMSProjectInfoController> project;
  std::shared_ptr<WRLEventCenter> qms_notification_center() const override { return center; }
  WRLUndoManager& qms_undo_manager() override { return undo; }
  void qms_error_completionHandler(const WRLError&, std::function<void()> done) override {
    if (done) done();
  }
  const std::shared_ptr<QMSProjectInfoController>& qms_project_info_controller() const override { return project; }
  std::string qms_document_name() const override { return "Bench"; }
};

}  // namespace benchsupport
