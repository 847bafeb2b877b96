/*
 * Adapts the audio manager to the interface the top bar talks to, so the bar needs only the
 * coordinator type and not the engine behind it. The object keeps no engine state of its own
 * beyond a reference to the manager and a cached view of the output mixer for the level meter.
 */
#pragma once
// The top bar's requests answered by the coordinator (QMSAudioManager).
// Main thread only.

#include <memory>

#include "ui/QMSTopBarCoordinator.h"

class QMSAudioManager;
class QMSAudioMixerNode;

class QMSTopBarAudioManager : public QMSTopBarCoordinator {
 public:
  explicit QMSTopBarAudioManager(QMSAudioManager& manager) : my_manager(manager) {}

  void qms_manager_panic() override;
  std::vector<std::int64_t> qms_notes_on() override;
  std::optional<std::string> qms_current_chord() override;
  std::vector<std::shared_ptr<MidiSourceEndpoint>> qms_manager_avaible_midi_device_input() override;
  std::vector<std::shared_ptr<MidiDestinationEndpoint>> qms_manager_avaible_midi_device_output() override;
  std::vector<std::shared_ptr<QMSAudioDeviceModel>> qms_avaiable_audio_hal_output_devices() override;
  Components qms_audio_instruments_2_2_channels() override;
  Components qms_audio_fx_2_2_channels() override;
  void qms_manager_change_volume_output(double volume) override;
  std::optional<double> qms_manager_volume_output() override;
  bool qms_manager_volume_output_is_mute() override;
  void qms_manager_mute_output(bool mute) override;
  void qms_manager_set_tempo_bpm(double bpm) override;
  std::shared_ptr<QMSAudioMeterSource> qms_manager_mixer_output() override;
  std::string qms_recording_url() override;
  void qms_save_recording() override;
  TLTimelineNotes::Ptr qms_recorded_notes() override;

 private:
  // A plain reference, so the manager must outlive this object.
  QMSAudioManager& my_manager;
  // The meter's view of the output mixer, made again when the graph's mixer changes.
  std::weak_ptr<QMSAudioMixerNode> my_mixer;
  // Kept so that repeated requests can return one object for an unchanged mixer; the mixer itself
  // is held weakly and is not kept alive from here.
  std::shared_ptr<QMSAudioMeterSource> my_meter_source;
};
