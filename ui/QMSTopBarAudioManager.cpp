/*
 * Carries the top bar's requests to the audio manager and reshapes some of the answers. Held note
 * commands become note numbers, a chord model becomes its name, and catalogue lists become the
 * coordinator's component lists. The output mixer is wrapped in a meter source that is kept for as
 * long as the mixer stays the same, so meters register and unregister through one object.
 */
#include "ui/QMSTopBarAudioManager.h"

#include <map>
#include <mutex>

#include "engine/QMSAudioManager.h"
#include "engine/QMSAudioMixerNode.h"
#include "engine/QMSAudioManagerCatalogue.h"
#include "theory/QMSChordModel.h"

namespace {

// A mixer node as meters register with it; the node keeps them weakly.
class MeterSource final : public QMSAudioMeterSource {
 public:
  explicit MeterSource(std::weak_ptr<QMSAudioMixerNode> mixer) : mixer_(std::move(mixer)) {}
  void qms_register_delegate(std::weak_ptr<QMSAudioMixerNodeProtocol> delegate) override {
    const auto meter = delegate.lock();
    const auto mixer = mixer_.lock();
    if (!meter || !mixer) return;
    // The node is called before the mutex is taken, so the lock covers only the map.
    mixer->qms_register_delegate(meter);
    std::lock_guard lock(mutex_);
    registered_[meter.get()] = delegate;
  }
  // Takes a raw pointer, which serves as the lookup key and is not dereferenced here. The stored
  // weak pointer then supplies the shared one the node needs. An unknown meter leaves the entry
  // empty and nothing happens.
  void qms_unregister_delegate(const QMSAudioMixerNodeProtocol* delegate) override {
    std::weak_ptr<QMSAudioMixerNodeProtocol> entry;
    {
      // The entry is copied out and erased in this inner scope, so the lock is released before the
      // node is called.
      std::lock_guard lock(mutex_);
      if (auto found = registered_.find(delegate); found != registered_.end()) {
        entry = found->second;
        registered_.erase(found);
      }
    }
    // A meter being destroyed is already expired, and the node drops it by itself.
    if (const auto meter = entry.lock())
      if (const auto mixer = mixer_.lock()) mixer->qms_unregister_delegate(meter);
  }

 private:
  std::weak_ptr<QMSAudioMixerNode> mixer_;
  std::mutex mutex_;
  // Keyed by the meter's address, so registering the same meter again overwrites its entry.
  std::map<const QMSAudioMixerNodeProtocol*, std::weak_ptr<QMSAudioMixerNodeProtocol>> registered_;
};

// Copies a list into the coordinator's type, keeping its order.
template <class List>
QMSTopBarCoordinator::Components components(const List& list) {
  return QMSTopBarCoordinator::Components(list.begin(), list.end());
}

}  // namespace

void QMSTopBarAudioManager::qms_manager_panic() { my_manager.qms_manager_panic(); }

std::vector<std::int64_t> QMSTopBarAudioManager::qms_notes_on() {
  std::vector<std::int64_t> notes;
  // Null commands are skipped. Order and repeats are kept, so a note held by two commands appears
  // twice.
  for (const auto& command : my_manager.qms_notes_on())
    if (command) notes.push_back(command->data1());
  return notes;
}

std::optional<std::string> QMSTopBarAudioManager::qms_current_chord() {
  const auto chord = my_manager.qms_current_chord();
  if (!chord) return std::nullopt;
  return chord->qms_chord_name();
}

std::vector<std::shared_ptr<MidiSourceEndpoint>> QMSTopBarAudioManager::qms_manager_avaible_midi_device_input() {
  return my_manager.qms_manager_avaible_midi_device_input();
}

std::vector<std::shared_ptr<MidiDestinationEndpoint>> QMSTopBarAudioManager::qms_manager_avaible_midi_device_output() {
  return my_manager.qms_manager_avaible_midi_device_output();
}

std::vector<std::shared_ptr<QMSAudioDeviceModel>> QMSTopBarAudioManager::qms_avaiable_audio_hal_output_devices() {
  return my_manager.qms_avaiable_audio_hal_output_devices();
}

QMSTopBarCoordinator::Components QMSTopBarAudioManager::qms_audio_instruments_2_2_channels() {
  const auto& catalogue = my_manager.qms_catalogue();
  // Before there is a catalogue the list is empty, not an error.
  return catalogue ? components(catalogue->qms_audio_instruments_2_2_channels()) : Components();
}

QMSTopBarCoordinator::Components QMSTopBarAudioManager::qms_audio_fx_2_2_channels() {
  const auto& catalogue = my_manager.qms_catalogue();
  return catalogue ? components(catalogue->qms_audio_fx_2_2_channels()) : Components();
}

void QMSTopBarAudioManager::qms_manager_change_volume_output(double volume) {
  my_manager.qms_manager_change_volume_output(volume);
}

std::optional<double> QMSTopBarAudioManager::qms_manager_volume_output() { return my_manager.qms_manager_volume_output(); }

bool QMSTopBarAudioManager::qms_manager_volume_output_is_mute() { return my_manager.qms_manager_volume_output_is_mute(); }

void QMSTopBarAudioManager::qms_manager_mute_output(bool mute) { my_manager.qms_manager_mute_output(mute); }

void QMSTopBarAudioManager::qms_manager_set_tempo_bpm(double bpm) { my_manager.qms_manager_set_tempo_bpm(bpm); }

std::shared_ptr<QMSAudioMeterSource> QMSTopBarAudioManager::qms_manager_mixer_output() {
  const auto mixer = my_manager.qms_manager_mixer_output();
  if (!mixer) return nullptr;
  // An expired my_mixer locks to null and so differs from a live mixer, which leads to a new
  // source. For an unchanged mixer the same source is returned, with its record of registered
  // meters intact; a fresh one would not find the earlier meters when they unregister.
  if (my_mixer.lock() != mixer) {
    my_mixer = mixer;
    my_meter_source = std::make_shared<MeterSource>(mixer);
  }
  return my_meter_source;
}

std::string QMSTopBarAudioManager::qms_recording_url() { return my_manager.qms_recording_url(); }

void QMSTopBarAudioManager::qms_save_recording() { my_manager.qms_save_recording(); }

TLTimelineNotes::Ptr QMSTopBarAudioManager::qms_recorded_notes() { return my_manager.qms_recorded_notes(); }
