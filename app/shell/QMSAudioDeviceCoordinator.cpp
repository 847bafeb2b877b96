/*
 * Builds the device manager, unit catalogue and project services in one start-up call and hands
 * the services to projects. Before that call, projects get services without audio.
 */
#include "app/shell/QMSAudioDeviceCoordinator.h"

#include <QCoreApplication>

#include "app/QMSLogic.h"
#include "app/shell/QMSNoAudioServices.h"
#include "engine/QMSAudioDeviceManager.h"
#include "engine/QMSAudioDeviceServices.h"
#include "engine/QMSAudioHalNode.h"
#include "engine/QMSAudioManagerCatalogue.h"
#include "engine/windows/QMSAudioUnitWindows.h"
#include "platform/audio/AudioServices.h"

QMSAudioDeviceCoordinator::QMSAudioDeviceCoordinator(std::shared_ptr<audio::AudioServices> services)
    : audio_(std::move(services)), windows_(std::make_unique<QMSAudioUnitWindows>()) {}

// Without an application object the windows are deliberately left undestroyed; otherwise the
// member's own destructor deletes them.
QMSAudioDeviceCoordinator::~QMSAudioDeviceCoordinator() {
  // Windows can only go while the application object lives.
  if (!QCoreApplication::instance()) (void)windows_.release();
}

void QMSAudioDeviceCoordinator::InitializeAudioManager_buffer_frame_size(double, std::uint32_t) {
  // A repeated call changes nothing, so the first devices and catalogue stay in use.
  if (devices_) return;
  if (!audio_) audio_ = audio::sharedServices();
  devices_ = std::make_shared<QMSAudioDeviceManager>(audio_, QMSLogic::shared().qms_notification_center());
  devices_->qms_initialize_audio_devices();
  catalogue_ = QMSAudioManagerCatalogue::makeDefault(this);
  catalogue_->qms_schedule_components_cache();
  auto services = std::make_shared<QMSAudioDeviceServices>(devices_, catalogue_);
  // The two callbacks hold this bare pointer, while the services are shared with projects: they
  // must not be called once the coordinator is gone.
  QMSAudioUnitWindows* windows = windows_.get();
  services->setWindowOperations(
      [windows](const auto& slot, const auto& document) { windows->qms_show_audio_unit_window(slot, document); },
      [windows](const auto& slot) { windows->qms_close_audio_unit_window(slot); });
  services_ = services;
}

std::shared_ptr<QMSProjectServices> QMSAudioDeviceCoordinator::project_services() {
  if (services_) return services_;
  return std::make_shared<QMSNoAudioServices>();
}

std::uint32_t QMSAudioDeviceCoordinator::output_latency_samples() {
  // The node is not kept alive from here; once it has gone, the latency reads 0 again.
  auto output = output_.lock();
  return output ? output->qms_samples_latency() : 0;
}
