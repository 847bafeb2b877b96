#pragma once
// What the top bar asks of the audio/MIDI coordinator: the sounding notes and
// their chord, the present MIDI endpoints, audio outputs and units for its
// menus, and the running graph's output volume, mute, mixer and tempo. Every
// request acts on the last set-up; with no graph the getters answer none or
// false and the setters do nothing. The interface installs the coordinator at
// start-up; until then a stand-in with no devices and no graph answers.
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/TLTimelineNotes.h"
#include "engine/records/QMSAudioComponent.h"
#include "engine/records/QMSAudioDeviceModel.h"
#include "platform/midikit/MidiEndpoint.h"

// What a level meter registers with (engine/records/QMSAudioMixerNodeProtocol.h).
class QMSAudioMeterSource;

class QMSTopBarCoordinator {
 public:
  using Components = std::vector<std::shared_ptr<const QMSAudioComponent>>;

  virtual ~QMSTopBarCoordinator() = default;

  virtual void qms_manager_panic() {}

  // The note numbers sounding now, and the chord named from them (none under two notes).
  virtual std::vector<std::int64_t> qms_notes_on() { return {}; }
  virtual std::optional<std::string> qms_current_chord() { return std::nullopt; }

  // Every source (destination) endpoint of every entity of every present
  // device, in device, entity and endpoint order.
  virtual std::vector<std::shared_ptr<MidiSourceEndpoint>> qms_manager_avaible_midi_device_input() { return {}; }
  virtual std::vector<std::shared_ptr<MidiDestinationEndpoint>> qms_manager_avaible_midi_device_output() {
    return {};
  }
  virtual std::vector<std::shared_ptr<QMSAudioDeviceModel>> qms_avaiable_audio_hal_output_devices() { return {}; }
  virtual Components qms_audio_instruments_2_2_channels() { return {}; }
  virtual Components qms_audio_fx_2_2_channels() { return {}; }

  virtual void qms_manager_change_volume_output(double) {}
  virtual std::optional<double> qms_manager_volume_output() { return std::nullopt; }
  virtual bool qms_manager_volume_output_is_mute() { return false; }
  virtual void qms_manager_mute_output(bool) {}
  virtual void qms_manager_set_tempo_bpm(double) {}
  // The graph's output mixer as the level meter registers with it; one
  // object for as long as the graph keeps its mixer.
  virtual std::shared_ptr<QMSAudioMeterSource> qms_manager_mixer_output() { return nullptr; }
  // The session recorder's current take file; empty before it starts.
  virtual std::string qms_recording_url() { return {}; }
  // Writes the session take to its file; returns once it is on disk.
  virtual void qms_save_recording() {}
  // The notes of the session take so far (the shared empty list before it starts).
  virtual TLTimelineNotes::Ptr qms_recorded_notes() { return TLTimelineNotes::tl_empty(); }

  static QMSTopBarCoordinator& shared();
  static void install(std::shared_ptr<QMSTopBarCoordinator> coordinator);
};
