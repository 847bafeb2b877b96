#pragma once
// The audio side of the coordinator seam as far as it is built: at start-up it
// makes the application-wide device manager (first scan, then hot-plug) and
// starts the unit catalogue's scan; projects rebind against the real device
// lists and installed units, slots show their plug-in windows, and the Audio pane reads the
// latency of the graph's output node once a set-up hands one over (0 before).
// It says of itself that it is not built: the graph set-up, units and MIDI
// routing of the coordinator are still missing. Main thread.

#include <memory>

#include "app/shell/QMSShellSeams.h"

namespace audio {
class AudioServices;
}
class QMSAudioDeviceManager;
class QMSAudioHalNode;
class QMSAudioManagerCatalogue;
class QMSAudioUnitWindows;

class QMSAudioDeviceCoordinator : public QMSAudioCoordinatorSeam {
 public:
  // `services`: the audio layer (its shared services when null).
  explicit QMSAudioDeviceCoordinator(std::shared_ptr<audio::AudioServices> services = nullptr);
  ~QMSAudioDeviceCoordinator() override;

  bool qms_is_built() const override { return false; }
  void InitializeAudioManager_buffer_frame_size(double sampleRate, std::uint32_t bufferFrames) override;
  void qms_closed_cocument_controller(QMSDocumentController*) override {}
  std::shared_ptr<QMSProjectServices> project_services() override;
  std::uint32_t input_latency_samples() override { return 0; }
  std::uint32_t output_latency_samples() override;

  // The graph's output node of the current set-up (held weakly); none: latency 0.
  void qms_set_manager_output(std::weak_ptr<QMSAudioHalNode> output) { output_ = std::move(output); }
  // Null before start-up.
  const std::shared_ptr<QMSAudioDeviceManager>& qms_audio_device_manager() const { return devices_; }
  // The installed units offered as instruments and effects; its first scan
  // starts at start-up. Null before start-up.
  const std::shared_ptr<QMSAudioManagerCatalogue>& qms_catalogue() const { return catalogue_; }
  // The slots' plug-in windows.
  QMSAudioUnitWindows& qms_audio_unit_windows() { return *windows_; }

 private:
  std::shared_ptr<audio::AudioServices> audio_;
  std::shared_ptr<QMSAudioDeviceManager> devices_;
  std::shared_ptr<QMSProjectServices> services_;
  std::shared_ptr<QMSAudioManagerCatalogue> catalogue_;
  std::unique_ptr<QMSAudioUnitWindows> windows_;
  std::weak_ptr<QMSAudioHalNode> output_;
};
