#include "app/shell/QMSAudioDeviceCoordinator.h"

#include "app/QMSLogic.h"
#include "app/shell/QMSNoAudioServices.h"
#include "engine/QMSAudioDeviceManager.h"
#include "engine/QMSAudioDeviceServices.h"
#include "engine/QMSAudioHalNode.h"
#include "platform/audio/AudioServices.h"

QMSAudioDeviceCoordinator::QMSAudioDeviceCoordinator(std::shared_ptr<audio::AudioServices> services)
    : audio_(std::move(services)) {}

QMSAudioDeviceCoordinator::~QMSAudioDeviceCoordinator() = default;

void QMSAudioDeviceCoordinator::InitializeAudioManager_buffer_frame_size(double, std::uint32_t) {
  if (devices_) return;
  if (!audio_) audio_ = audio::sharedServices();
  devices_ = std::make_shared<QMSAudioDeviceManager>(audio_, QMSLogic::shared().qms_notification_center());
  devices_->qms_initialize_audio_devices();
  services_ = std::make_shared<QMSAudioDeviceServices>(devices_);
}

std::shared_ptr<QMSProjectServices> QMSAudioDeviceCoordinator::project_services() {
  if (services_) return services_;
  return std::make_shared<QMSNoAudioServices>();
}

std::uint32_t QMSAudioDeviceCoordinator::output_latency_samples() {
  auto output = output_.lock();
  return output ? output->qms_samples_latency() : 0;
}
