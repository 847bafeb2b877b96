#pragma once
// The shell's side of the audio/MIDI coordinator: it hands the coordinator
// the document system (which document a window shows, the document a closing
// controller was) and the plug-in windows, and reads the Audio pane's
// latencies from the output node of the coordinator's current graph. Main thread.

#include <memory>

#include "ui/documents/QMSShellSeams.h"

class QMSAudioManager;
class QMSAudioManagerCatalogue;
class QMSAudioUnitWindows;

class QMSAudioManagerSeam : public QMSAudioCoordinatorSeam {
 public:
  // `manager`: the coordinator served (the run's shared one when null).
  explicit QMSAudioManagerSeam(std::shared_ptr<QMSAudioManager> manager = nullptr);
  ~QMSAudioManagerSeam() override;

  void InitializeAudioManager_buffer_frame_size(double sampleRate, std::uint32_t bufferFrames) override;
  void qms_closed_cocument_controller(QMSDocumentController* controller) override;
  void qms_terminate() override;
  std::shared_ptr<QMSProjectServices> project_services() override;
  // No input node is ever made.
  std::uint32_t input_latency_samples() override { return 0; }
  std::uint32_t output_latency_samples() override;
  double output_sample_rate() override;
  std::uint64_t output_underruns() override;
  std::uint32_t output_period_set_by_device() override;
  std::uint64_t output_non_finite_samples() override;

  QMSAudioManager& manager() { return *manager_; }
  // Null before start-up.
  const std::shared_ptr<QMSAudioManagerCatalogue>& qms_catalogue() const;
  QMSAudioUnitWindows& qms_audio_unit_windows() { return *windows_; }

 private:
  std::shared_ptr<QMSAudioManager> manager_;
  std::unique_ptr<QMSAudioUnitWindows> windows_;
};
