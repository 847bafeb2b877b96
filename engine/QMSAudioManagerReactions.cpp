// The coordinator's reactions to devices and preferences, panic, and the
// requests through which views and project controllers reach the last set-up.
#include <algorithm>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSLogic.h"
#include "engine/core/QMSProjectInfoController.h"
#include "engine/QMSAudioDeviceManager.h"
#include "engine/QMSAudioManager.h"
#include "engine/TLMIDIRecorder.h"
#include "platform/base/MainQueue.h"
#include "platform/base/UserNotifications.h"
#include "wrenlow/WRLLog.h"

namespace {
bool contains(const QMSAudioDeviceList& list, const std::shared_ptr<QMSAudioDeviceInfo>& choice) {
  const auto model = choice ? choice->qms_audio_device_model() : nullptr;
  if (!model) return false;
  for (const auto& device : list)
    if (device && device->isEqual(*model)) return true;
  return false;
}
}  // namespace

void QMSAudioManager::qms_set_user_notifications(std::shared_ptr<base::UserNotifications> notifications) {
  my_notifications = std::move(notifications);
}

void QMSAudioManager::qmi_deliver_notification(const char* title, const std::string& deviceName) {
  if (!my_notifications) my_notifications = base::UserNotifications::desktop(kQMSApplicationName);
  const auto* localization = QMSLogic::shared().qms_localization();
  // The device's name is the body as it stands: never a format.
  my_notifications->deliver(localization ? localization->qms_lang_alter_table(title, title) : std::string(title),
                            deviceName);
}

void QMSAudioManager::qms_manager_audio_devices_changed(const QMSAudioDeviceList& removed,
                                                        const QMSAudioDeviceList& added) {
  for (const auto& device : removed)
    if (device) qmi_deliver_notification("Audio Device disconnected", device->qms_device_name());
  for (const auto& device : added) {
    if (!device) continue;
    qmi_deliver_notification("Audio Device connected", device->qms_device_name());
    // Back: a later set-up may play on it again (none is asked for here).
    if (device->qms_device_id() == my_lost_output_device) my_lost_output_device = 0;
  }
  auto project = qms_current_project_info_controller();
  if (!project) return;
  const bool outputGone = contains(removed, project->qms_audio_output_hal());
  // The set-up plays on the default rather than fall silent. A set-up still
  // playing on the device has lost its output, however its own failure
  // (which may come later, or never) is ordered against this.
  if (outputGone) {
    my_output_falls_back = true;
    const auto output = qms_manager_output();
    if (output && std::any_of(removed.begin(), removed.end(), [&](const auto& device) {
          return device && device->qms_device_id() == output->qms_device_id();
        }))
      qmi_output_lost(my_audio_engine);
  }
  if (outputGone || contains(removed, project->qms_audio_input_hal())) qms_generic_reset();
}

void QMSAudioManager::qms_manager_midi_device_changed(const std::shared_ptr<MidiDevice>& device, bool added) {
  // The engine has already reconnected its sources and the input is matched
  // by identity at every batch: nothing to rebuild.
  if (device)
    qmi_deliver_notification(added ? "Midi Device connected" : "Midi Device disconnected", device->displayName());
}

void QMSAudioManager::qms_manager_sample_rate_changed() {
  std::weak_ptr<QMSAudioManager> weak = weak_from_this();
  base::MainQueue::shared().async([weak] {
    auto self = weak.lock();
    const auto* store = QMSLogic::shared().qms_preference();
    if (!self || !store) return;
    self->sample_rate = static_cast<float>(store->qms_sample_rate());
    self->qms_generic_reset();
  });
}

void QMSAudioManager::qms_manager_buffer_size_changed() {
  std::weak_ptr<QMSAudioManager> weak = weak_from_this();
  base::MainQueue::shared().async([weak] {
    auto self = weak.lock();
    const auto* store = QMSLogic::shared().qms_preference();
    if (!self || !store) return;
    self->buffer_frame_size = store->qms_buffer_size();
    self->qms_generic_reset();
  });
}

// No note stays on at its old transposition.
void QMSAudioManager::qms_manager_note_traspose_changed() { qms_manager_midi_off_all_notes(); }

void QMSAudioManager::qms_manager_panic() { qms_generic_reset(); }

void QMSAudioManager::qms_manager_realtime_overrun(const std::string& role) {
  if (my_overrun_reported) return;
  my_overrun_reported = true;
  qmi_deliver_notification("Audio overload",
                           "The " + role +
                               " thread needed more processor time than real-time scheduling allows and now runs at "
                               "normal priority, so the sound may break up. A larger buffer size or fewer effects "
                               "lighten the load.");
}

void QMSAudioManager::qmp_changed_audiounit_parameter() {
  if (my_current_document_controller)
    my_current_document_controller->qms_undo_manager().updateChangeCount(WRLUndoManager::Change::Done);
}

std::shared_ptr<QMSAudioNode> QMSAudioManager::qms_manager_instrument() const {
  return my_audio_engine ? my_audio_engine->qms_instrument() : nullptr;
}

std::shared_ptr<QMSAudioNode> QMSAudioManager::qms_manager_effect(std::size_t index) const {
  return my_audio_engine ? my_audio_engine->qms_effect(index) : nullptr;
}

std::shared_ptr<QMSAudioOutputNode> QMSAudioManager::qms_manager_output() const {
  // A set-up is the current engine before its thread has built the output:
  // its parts are read only once it has started, on this thread.
  return my_audio_engine && my_audio_engine->qms_is_running() ? my_audio_engine->qms_audio_output_node() : nullptr;
}

std::shared_ptr<units::MixerUnit> QMSAudioManager::qms_manager_mixer() const {
  return my_audio_engine ? my_audio_engine->qms_audio_mixer() : nullptr;
}

std::shared_ptr<QMSAudioMixerNode> QMSAudioManager::qms_manager_mixer_output() const {
  return my_audio_engine ? my_audio_engine->qms_audio_mixer_output_node() : nullptr;
}

std::shared_ptr<QMSAudioMixerNode> QMSAudioManager::qms_manager_mixer_input() const {
  return my_audio_engine ? my_audio_engine->qms_audio_mixer_input_node() : nullptr;
}

void QMSAudioManager::qms_manager_create_audio_node_block(std::shared_ptr<const QMSAudioComponent> component,
                                                          std::function<void(std::shared_ptr<QMSAudioNode>)> done) {
  if (!my_audio_engine) {
    if (done) done(nullptr);
    return;
  }
  my_audio_engine->qms_create_node_block(std::move(component), std::move(done));
}

bool QMSAudioManager::qms_manager_update_instrument(const std::shared_ptr<QMSAudioNodeInfo>& slot) {
  if (!my_audio_engine) return false;
  auto node = slot ? slot->qms_audio_node() : nullptr;
  // The engine detaches the synthesizer (its will-change hook) before the old unit leaves.
  const bool ok = my_audio_engine->qms_update_instrument(slot);
  if (ok && node && my_midi_engine)
    if (auto unit = my_audio_engine->qms_unit(node)) my_midi_engine->qms_midi_set_instrument_unit(std::move(unit));
  return ok;
}

bool QMSAudioManager::qms_manager_update_effects(const std::vector<std::shared_ptr<QMSAudioNodeInfo>>& slots) {
  if (!my_audio_engine) return false;
  const bool ok = my_audio_engine->qms_update_effects(slots);
  // The effects that take MIDI are the new chain's from the next batch on.
  qmi_publish_route();
  return ok;
}

void QMSAudioManager::qms_manager_change_volume_input(double volume) {
  if (my_audio_engine) my_audio_engine->qms_change_volume_input(static_cast<float>(volume));
}

void QMSAudioManager::qms_manager_change_volume_output(double volume) {
  if (my_audio_engine) my_audio_engine->qms_change_volume_output(static_cast<float>(volume));
}

std::optional<double> QMSAudioManager::qms_manager_volume_input() const {
  if (!my_audio_engine) return std::nullopt;
  auto v = my_audio_engine->qms_volume_input();
  return v ? std::optional<double>(*v) : std::nullopt;
}

std::optional<double> QMSAudioManager::qms_manager_volume_output() const {
  if (!my_audio_engine) return std::nullopt;
  auto v = my_audio_engine->qms_volume_output();
  return v ? std::optional<double>(*v) : std::nullopt;
}

bool QMSAudioManager::qms_manager_volume_input_is_mute() const {
  return my_audio_engine && my_audio_engine->qms_volume_input_is_mute();
}

bool QMSAudioManager::qms_manager_volume_output_is_mute() const {
  return my_audio_engine && my_audio_engine->qms_volume_output_is_mute();
}

void QMSAudioManager::qms_manager_mute_input(bool mute) {
  if (my_audio_engine) my_audio_engine->qms_volume_mute_input(mute);
}

void QMSAudioManager::qms_manager_mute_output(bool mute) {
  if (my_audio_engine) my_audio_engine->qms_volume_mute_output(mute);
}

void QMSAudioManager::qms_manager_set_tempo_bpm(double bpm) {
  if (my_audio_engine) my_audio_engine->qms_set_tempo_bpm_value(bpm);
  if (my_midi_engine) my_midi_engine->qms_midi_set_bpm(static_cast<float>(bpm));
  qmi_set_metronome_bpm(bpm);
  if (my_midi_clock_generator) my_midi_clock_generator->qms_set_clock_bpm(static_cast<float>(bpm));
}

std::vector<std::shared_ptr<QMSAudioDeviceModel>> QMSAudioManager::qms_avaiable_audio_hal_output_devices() const {
  return my_audio_device_manager ? my_audio_device_manager->qms_audio_devices_output() : QMSAudioDeviceList{};
}

std::vector<std::shared_ptr<QMSAudioDeviceModel>> QMSAudioManager::qms_avaiable_audio_hal_input_devices() const {
  return my_audio_device_manager ? my_audio_device_manager->qms_audio_devices_input() : QMSAudioDeviceList{};
}

std::string QMSAudioManager::qms_recording_url() const { return TLMIDIRecorder::shared()->tl_current_file(); }

void QMSAudioManager::qms_save_recording() {
  // Readers of the take open the file right after this: the write is done first.
  const auto& recorder = TLMIDIRecorder::shared();
  recorder->tl_save();
  recorder->tl_wait_until_saved();
}

TLTimelineNotes::Ptr QMSAudioManager::qms_recorded_notes() { return TLMIDIRecorder::shared()->tl_notes(); }
