/*
 * Connects the shell to an audio manager that it shares ownership of, and owns the plug-in windows
 * the manager works with. Start-up installs callbacks that lead from the manager back to documents
 * and windows, and only then initializes the manager. The output readings are fetched anew from
 * the manager on each call and fall back to zero while a needed object is absent. Because the
 * manager can outlive this object, the destructor takes the callbacks out again.
 */
#include "ui/documents/QMSAudioManagerSeam.h"

#include <QCoreApplication>

#include "ui/documents/QMSDocument.h"
#include "ui/documents/QMSDocumentController.h"
#include "ui/documents/QMSNoAudioServices.h"
#include "engine/QMSAudioManager.h"
#include "engine/QMSAudioManagerCatalogue.h"
#include "engine/QMSAudioOutputNode.h"
#include "engine/QMSSimpleAudioEngine.h"
#include "ui/windows/QMSAudioUnitWindows.h"
#include "platform/units/OutputUnit.h"

namespace {
// Joins the ownership the manager already has instead of starting a second count. shared_from_this
// needs the manager to be held by a shared_ptr already; otherwise it throws std::bad_weak_ptr.
std::shared_ptr<QMSAudioManager> sharedManager() {
  QMSAudioManager& manager = QMSAudioManager::shared();
  return manager.shared_from_this();
}
}  // namespace

QMSAudioManagerSeam::QMSAudioManagerSeam(std::shared_ptr<QMSAudioManager> manager)
    : manager_(manager ? std::move(manager) : sharedManager()), windows_(std::make_unique<QMSAudioUnitWindows>()) {}

// The window callbacks hold a plain pointer to windows_, so they must be cleared before that
// member is destroyed; a manager held elsewhere could otherwise call into freed windows.
QMSAudioManagerSeam::~QMSAudioManagerSeam() {
  manager_->qms_set_window_operations(nullptr, nullptr, nullptr);
  manager_->qms_set_document_resolver(nullptr);
  manager_->qms_set_plugin_window_resolver(nullptr);
  // Windows can only go while the application object lives.
  if (!QCoreApplication::instance()) (void)windows_.release();
}

void QMSAudioManagerSeam::InitializeAudioManager_buffer_frame_size(double sampleRate, std::uint32_t bufferFrames) {
  // A document of another class, or a null one, fails the cast and resolves to no controller.
  manager_->qms_set_document_resolver([](app::Document* document) -> std::shared_ptr<QMSAudioManagerDocument> {
    auto* qms = dynamic_cast<QMSDocument*>(document);
    return qms ? qms->qms_document_controller() : nullptr;
  });
  // The lambdas capture this pointer rather than the seam, so they stay valid just as long as
  // windows_ does.
  QMSAudioUnitWindows* windows = windows_.get();
  manager_->qms_set_plugin_window_resolver([windows](const void* window) { return windows->qms_node_for_window(window); });
  manager_->qms_set_window_operations(
      [windows](const auto& slot, const auto& document) { windows->qms_show_audio_unit_window(slot, document); },
      [windows](const auto& slot) { windows->qms_close_audio_unit_window(slot); },
      [windows](const auto& slot) { windows->qms_release_audio_unit_window(slot); });
  manager_->InitializeAudioManager_buffer_frame_size(sampleRate, bufferFrames);
}

void QMSAudioManagerSeam::qms_closed_cocument_controller(QMSDocumentController* controller) {
  manager_->qms_closed_cocument_controller(controller);
}

void QMSAudioManagerSeam::qms_terminate() { manager_->qms_terminate(); }

// The result is never null: while the manager has no services, each call makes a fresh
// QMSNoAudioServices, so callers need no check of their own.
std::shared_ptr<QMSProjectServices> QMSAudioManagerSeam::project_services() {
  if (auto services = manager_->qms_project_services()) return services;
  return std::make_shared<QMSNoAudioServices>();
}

const std::shared_ptr<QMSAudioManagerCatalogue>& QMSAudioManagerSeam::qms_catalogue() const {
  return manager_->qms_catalogue();
}

std::uint32_t QMSAudioManagerSeam::output_latency_samples() {
  auto output = manager_->qms_manager_output();
  return output ? output->qms_samples_latency() : 0;
}

// The engine's rate counts only when an output node exists as well; an engine without one reports
// 0.
double QMSAudioManagerSeam::output_sample_rate() {
  auto engine = manager_->qms_audio_engine();
  return engine && manager_->qms_manager_output() ? engine->qms_sample_rate() : 0;
}

std::uint64_t QMSAudioManagerSeam::output_underruns() {
  auto output = manager_->qms_manager_output();
  return output ? output->qms_underruns() : 0;
}

// Both the node and its output unit may be absent, and either case reads as 0.
std::uint64_t QMSAudioManagerSeam::output_non_finite_samples() {
  auto output = manager_->qms_manager_output();
  return output && output->qms_output_unit() ? output->qms_output_unit()->sampleFaults().nonFinite : 0;
}

std::uint32_t QMSAudioManagerSeam::output_period_set_by_device() {
  auto output = manager_->qms_manager_output();
  return output && output->qms_output_unit() ? output->qms_output_unit()->periodSetByDevice() : 0;
}
