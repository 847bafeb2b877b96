/*
 * Keeps one document's project in memory, fills it from defaults or from a property list, and
 * changes it through setters. A load builds a new project and then binds its stored device, unit
 * and endpoint choices to what the services report as present. Setters store into the shared
 * project record and then go through one raising helper, which publishes a new MIDI routing
 * snapshot before it sends the event. Undoable setters first capture the old value in a closure
 * that goes back through a matching function. Changing to an audio unit is asynchronous: the node
 * is requested, and the swap happens in a main-thread callback that reads the current state again.
 * Getters and setters dereference the project, so a load has to come first.
 */
#include "engine/core/QMSProjectInfoController.h"

#include <algorithm>
#include <cmath>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSLogic.h"
#include "engine/records/QMSAudioResult.h"
#include "platform/base/Folders.h"
#include "platform/base/Plist.h"
#include "theory/QMSChordController.h"
#include "wrenlow/WRLUtility.h"

namespace {

// The English text is both the lookup key and the fallback, so a text without a translation table
// still appears in English.
std::string localized(const std::string& english) {
  const QMSLocalization* localization = QMSLogic::shared().qms_localization();
  return localization ? localization->qms_lang_alter_table(english, english, "") : english;
}

}  // namespace

QMSProjectInfoController::QMSProjectInfoController(std::weak_ptr<QMSProjectDocument> document,
                                                   std::shared_ptr<QMSProjectServices> services)
    : my_document(std::move(document)), my_services(std::move(services)) {}

// ---- Document format ----

std::string QMSProjectInfoController::qms_path(const std::string& folder) {
  return base::appendPathComponent(folder, "ProjectInfo.plist");
}

// Yields a slot that names the default instrument whether or not its component was found. With the
// component the node is built around it; without it the node carries just the identifier, which
// qms_relink_audio_component can look up on a later load.
std::shared_ptr<QMSAudioNodeInfo> QMSProjectInfoController::qmi_new_default_instrument() {
  auto slot = std::make_shared<QMSAudioNodeInfo>();
  if (auto dls = my_services->qms_audio_component_for_guid(QMSProjectInfo::kDefaultInstrumentGuid)) {
    slot->setQms_audio_node(std::make_shared<QMSAudioNode>(std::move(dls)));
  } else {
    // Named even while the component is missing, so that a project saved now
    // plays the instrument wherever it is installed.
    auto node = std::make_shared<QMSAudioNode>();
    node->setQms_guid_comp_desc(QMSProjectInfo::kDefaultInstrumentGuid);
    slot->setQms_audio_node(std::move(node));
  }
  return slot;
}

// Builds the whole project locally and installs it at the end. The mode scale is not set here, so
// its getter gives 0 and qms_scale_model gives no key.
void QMSProjectInfoController::qms_load_default() {
  auto project = std::make_shared<QMSProjectInfo>();
  project->setQms_interface_device(0);
  // A root must be stored as -1 to mean none: an unset root reads as 0 through the getter, and
  // qms_scale_model accepts 0 as a root.
  project->setQms_mode_scale_note(-1);
  project->setQms_instrument(qmi_new_default_instrument());
  QMSProjectInfo::Slots effects;
  // Each effect position gets its own empty slot, not a null, which fixes the length of the list;
  // the effect setters refuse positions beyond it.
  for (std::size_t i = 0; i < QMSProjectInfo::kEffectSlots; ++i) effects.push_back(std::make_shared<QMSAudioNodeInfo>());
  project->setQms_effects(std::move(effects));
  auto input = std::make_shared<QMSAudioDeviceInfo>();
  input->setQms_audio_device_model(QMSAudioDeviceModel::QMSAudioDeviceNone());
  project->setQms_audio_input_hal(std::move(input));
  auto output = std::make_shared<QMSAudioDeviceInfo>();
  output->setQms_audio_device_model(QMSAudioDeviceModel::QMSAudioDeviceDefaultOutput());
  project->setQms_audio_output_hal(std::move(output));
  project->setQms_midi_device_input_info(QMSMIDIDeviceInfo::QMSMIDIDeviceAny());
  project->setQms_volume_in(1.0);
  project->setQms_volume_out(1.0);
  project->setQms_mute_volume_in(0.0);
  project->setQms_mute_volume_out(0.0);
  project->setQms_tempo_bpm(120.0);
  my_project_info = std::move(project);
  // Has to follow the assignment above, because it works on my_project_info and returns at once
  // when that is null.
  qms_fill_basic_info();
}

// On failure the controller still ends up with a usable default project, so a caller that ignores
// the result can go on using the getters. The result tells the two cases apart.
bool QMSProjectInfoController::qms_load_from_path(const std::string& folder, std::string* error) {
  const std::string path = qms_path(folder);
  std::string reason;
  auto value = base::readPlistFile(path, &reason);
  // A file that parses but whose top value is not a dictionary leaves no reason from the reader,
  // so one is given here before the log line and the error text use it.
  if (value && !value->isDict()) reason = "it holds no project";
  if (!value || !value->isDict()) {
    WRLLog::shared().Log_varlog(2, "cannot read project %s: %s", path.c_str(), reason.c_str());
    if (error) *error = "The project file " + path + " cannot be read: " + reason;
    qms_load_default();
    return false;
  }
  auto project = std::make_shared<QMSProjectInfo>();
  // The file's values go into a new record, so nothing of the previously loaded project or of
  // qms_load_default carries over.
  project->wl_fromPlist(*value);
  my_project_info = std::move(project);
  qms_fill_basic_info();
  return true;
}

bool QMSProjectInfoController::qms_save_to_path(const std::string& folder) {
  if (!my_project_info) return false;
  // A preset can change inside a unit without passing through this controller, so the slots are
  // brought up to date before they are written. Without this step the file would hold the presets
  // of an earlier moment.
  qmi_take_presets();
  return my_project_info->wl_writePlistPath(qms_path(folder));
}

std::string QMSProjectInfoController::qms_save_contents() {
  // An empty string means that no project is loaded; a loaded one gives at least the property
  // list's own text.
  if (!my_project_info) return {};
  qmi_take_presets();
  return base::toXmlPlist(my_project_info->wl_toPlist());
}

// Copies the state of the units into their slots. It dereferences the project without a test, so
// callers check for one first.
void QMSProjectInfoController::qmi_take_presets() {
  if (const auto& instrument = my_project_info->qms_instrument()) instrument->qms_audio_save_presets();
  for (const auto& effect : my_project_info->qms_effects())
    if (effect) effect->qms_audio_save_presets();
}

// ---- Rebinding ----

void QMSProjectInfoController::qmi_rebind_audio(std::shared_ptr<QMSAudioDeviceInfo>& choice, bool input) {
  // A null choice and a choice without a device model both give null here, and both end at the
  // system default below.
  const auto stored = choice ? choice->qms_audio_device_model() : nullptr;
  // A deliberate choice of no device is kept. Going on would replace it with the system default
  // and switch on a device the project had turned off.
  if (stored && stored->qms_none()) return;
  const auto present = input ? my_services->qms_avaiable_audio_hal_input_devices()
                             : my_services->qms_avaiable_audio_hal_output_devices();
  if (stored) {
    const std::string name = stored->qms_device_name();
    const std::string uid = stored->qms_device_uid();
    for (const auto& device : present) {
      // Both name and identifier must match. A device with the stored name but another identifier
      // counts as gone, and the default takes its place.
      if (device && device->qms_device_name() == name && device->qms_device_uid() == uid) {
        // Just the device model is exchanged for the present one; the choice record itself stays,
        // and with it the channels chosen in the project.
        choice->setQms_audio_device_model(device);
        return;
      }
    }
  }
  // Gone: the system default of that direction, else the pseudo-device.
  choice = std::make_shared<QMSAudioDeviceInfo>();
  // This stands when no present device is marked as the default of the direction. The choice is a
  // new record, so channels picked for the missing device are not applied to another one.
  choice->setQms_audio_device_model(input ? QMSAudioDeviceModel::QMSAudioDeviceDefaultInput()
                                          : QMSAudioDeviceModel::QMSAudioDeviceDefaultOutput());
  for (const auto& device : present) {
    if (!device || !(input ? device->qms_device_default_input() : device->qms_device_default_output())) continue;
    const std::int64_t count = input ? device->qms_device_ich() : device->qms_device_och();
    // Channels are numbered from 1. A device with 8 channels gets the pair 1 and 2, a device with
    // one channel gets channel 1 alone.
    const auto channels = count >= 2 ? QMSAudioDeviceInfo::Channels{1, 2} : QMSAudioDeviceInfo::Channels{1};
    choice->setQms_audio_device_model(device);
    if (input) choice->setQms_input_channels(channels);
    else choice->setQms_output_channels(channels);
  }
}

// When the component is not found the node is left untouched, so its stored identifier survives
// and is written out again at the next save.
void QMSProjectInfoController::qms_relink_audio_component(const std::shared_ptr<QMSAudioNode>& node) {
  if (!node) return;
  if (auto component = my_services->qms_audio_component_for_guid(node->qms_guid_comp_desc()))
    node->qms_set_audio_component(std::move(component));
}

void QMSProjectInfoController::qms_relink_audio_midi_component(const std::shared_ptr<QMSMIDIDeviceInfo>& record) {
  if (!record) return;
  // The cast gives null both for a missing endpoint and for one that is not a destination; in
  // either case the record is not bound.
  auto endpoint = my_services->qms_midi_endpoint_for_guid_input(record->qms_guid_midi_device(), false);
  // An absent device stays recorded with its name, to be bound when it is back.
  if (auto destination = std::dynamic_pointer_cast<MidiDestinationEndpoint>(endpoint))
    record->qms_set_midi_destination(destination);
}

// Chooses between the two kinds of slot: an audio slot has its node bound in place, a MIDI slot
// has its device record replaced by a bound copy.
void QMSProjectInfoController::qmi_relink_slot(const std::shared_ptr<QMSAudioNodeInfo>& slot) {
  if (!slot) return;
  if (!slot->qms_is_midi()) return qms_relink_audio_component(slot->qms_audio_node());
  // The slot's record may be published: a bound copy takes its place.
  if (const auto record = slot->qms_audio_midi_device()) {
    auto bound = record->qms_copy();
    qms_relink_audio_midi_component(bound);
    slot->setQms_audio_midi_device(std::move(bound));
  }
}

// Binds both audio devices, the instrument and the effects, then publishes the routing. It raises
// no event, so listeners are not told of a load from here.
void QMSProjectInfoController::qms_fill_basic_info() {
  if (!my_project_info) return;
  auto input = my_project_info->qms_audio_input_hal();
  // The helper may point this local at a new record, so it has to be written back to the project
  // afterwards.
  qmi_rebind_audio(input, true);
  my_project_info->setQms_audio_input_hal(std::move(input));
  auto output = my_project_info->qms_audio_output_hal();
  qmi_rebind_audio(output, false);
  my_project_info->setQms_audio_output_hal(std::move(output));
  qmi_relink_slot(my_project_info->qms_instrument());
  for (const auto& effect : my_project_info->qms_effects())
    if (effect && !effect->qms_is_midi()) qms_relink_audio_component(effect->qms_audio_node());
  // Comes last so that the published snapshot holds the bound MIDI record that qmi_relink_slot has
  // just put in the slot.
  qmi_publish_routing();
}

// Builds a new routing object each time instead of changing the published one, so a reader on
// another thread keeps a consistent view of the snapshot it holds. Without a project an empty
// routing is published.
void QMSProjectInfoController::qmi_publish_routing() {
  auto routing = std::make_shared<QMSMIDIRouting>();
  if (my_project_info) {
    routing->input = my_project_info->qms_midi_device_input_info();
    routing->input_channel = qms_midi_channel_input();
    routing->can_play_piano_roll = qms_can_play_piano_roll();
    routing->can_play_qwerty = qms_can_play_qwerty();
    routing->can_play_midi = qms_can_play_midi();
    routing->instrument = my_project_info->qms_instrument();
    // For an audio instrument the output stays null, which is how a reader can tell that notes do
    // not go to a MIDI device.
    if (routing->instrument && routing->instrument->qms_is_midi())
      routing->output = routing->instrument->qms_audio_midi_device();
    // Null entries are passed on too, so an index in the routing means the same position as in the
    // project.
    for (const auto& effect : my_project_info->qms_effects()) routing->effects.push_back(effect);
  }
  my_routing.publish(std::move(routing));
}

// ---- Getters ----

std::shared_ptr<QMSAudioNodeInfo> QMSProjectInfoController::qms_instrument() const { return my_project_info->qms_instrument(); }
// The list is a copy but its slots are shared. Replacing an entry in the copy does not change the
// project; that takes qms_set_effect_position.
QMSProjectInfo::Slots QMSProjectInfoController::qms_effects() const { return my_project_info->qms_effects(); }
std::shared_ptr<QMSAudioDeviceInfo> QMSProjectInfoController::qms_audio_output_hal() const {
  return my_project_info->qms_audio_output_hal();
}
std::shared_ptr<QMSAudioDeviceInfo> QMSProjectInfoController::qms_audio_input_hal() const {
  return my_project_info->qms_audio_input_hal();
}
std::int64_t QMSProjectInfoController::qms_mode_scale() const { return my_project_info->qms_mode_scale().value_or(0); }
// An unset root reads as 0, which differs from a stored -1: with a key type set, the former gives
// a key and the latter none.
std::int64_t QMSProjectInfoController::qms_mode_scale_note() const {
  return my_project_info->qms_mode_scale_note().value_or(0);
}
std::shared_ptr<QMSMIDIDeviceInfo> QMSProjectInfoController::qms_midi_device_input_info() const {
  return my_project_info->qms_midi_device_input_info();
}
std::int64_t QMSProjectInfoController::qms_interface_device() const {
  return my_project_info->qms_interface_device().value_or(0);
}
double QMSProjectInfoController::qms_volume_in() const { return my_project_info->qms_volume_in().value_or(0); }
double QMSProjectInfoController::qms_volume_out() const { return my_project_info->qms_volume_out().value_or(0); }
// Mute is stored as a number, 1.0 or 0.0 when set here; a file's other nonzero values also read as
// muted.
bool QMSProjectInfoController::qms_mute_volume_in() const { return my_project_info->qms_mute_volume_in().value_or(0) != 0; }
bool QMSProjectInfoController::qms_mute_volume_out() const {
  return my_project_info->qms_mute_volume_out().value_or(0) != 0;
}
double QMSProjectInfoController::qms_tempo_bpm() const { return my_project_info->qms_tempo_bpm().value_or(0); }

// Without an input record this gives 0, the same value as all channels, so the result does not
// show whether a device record exists.
std::int64_t QMSProjectInfoController::qms_midi_channel_input() const {
  const auto& record = my_project_info->qms_midi_device_input_info();
  return record ? record->qms_midi_channel() : 0;
}

// Keeps no output channel apart from channel 0, which qms_set_midi_channel_output relies on to
// refuse the change.
std::optional<std::int64_t> QMSProjectInfoController::qms_midi_channel_output() const {
  const auto& slot = my_project_info->qms_instrument();
  if (!slot || !slot->qms_is_midi()) return std::nullopt;
  const auto record = slot->qms_audio_midi_device();
  return record ? std::optional<std::int64_t>(record->qms_midi_channel()) : std::nullopt;
}

// The three tests share mode 0, so a project with no stored mode accepts all three sources. With
// mode 2, for example, just the qwerty test is true.
bool QMSProjectInfoController::qms_can_play_midi() const {
  const auto mode = qms_interface_device();
  return mode == 0 || mode == 3;
}
bool QMSProjectInfoController::qms_can_play_qwerty() const {
  const auto mode = qms_interface_device();
  return mode == 0 || mode == 2;
}
bool QMSProjectInfoController::qms_can_play_piano_roll() const {
  const auto mode = qms_interface_device();
  return mode == 0 || mode == 1;
}

std::shared_ptr<QMSScaleModel> QMSProjectInfoController::qms_scale_model() const {
  const std::int64_t type = qms_mode_scale();
  const std::int64_t root = qms_mode_scale_note();
  // A type of 1 with root 0 goes on to make a key; type 0 with root 5, or type 1 with root -1,
  // gives null.
  if (type <= 0 || root < 0) return nullptr;
  if (const QMSChordController* chord = QMSLogic::shared().qms_chord())
    return chord->qms_scale_note(static_cast<std::uint64_t>(type), root);
  // Before start-up has made the chord controller: the same key model.
  return QMSScaleModel::QMSScaleModel_root_note(static_cast<std::uint64_t>(type), root);
}

// ---- Plumbing of changes ----

void QMSProjectInfoController::qmi_register_undo(const char* action,
                                                 std::function<void(QMSProjectInfoController&)> undo) {
  const std::string name = localized(action);
  auto document = my_document.lock();
  // Without a document nothing is registered, but the caller still goes on to store its change.
  if (!document) return;
  WRLUndoManager& manager = document->qms_undo_manager();
  // The undo manager belongs to the document and may keep its closures long after this call. A
  // strong pointer there would keep the controller alive; with a weak one a late undo does
  // nothing. This needs the controller to be owned by a shared pointer.
  std::weak_ptr<QMSProjectInfoController> weak = weak_from_this();
  manager.registerUndoWithTarget(this, [weak, undo = std::move(undo)] {
    if (auto self = weak.lock()) undo(*self);
  });
  manager.setActionName(name);
}

// For changes that register no undo: they would otherwise leave the document's change count as it
// was.
void QMSProjectInfoController::qmi_mark_edited() {
  if (auto document = my_document.lock()) document->qms_undo_manager().updateChangeCount(WRLUndoManager::Change::Done);
}

// The routing is published even when the document is gone or has no center; in those cases just
// the event is dropped.
void QMSProjectInfoController::qmi_raise(const char* key, std::any value) {
  // Every change raises its event: listeners that route MIDI find it published.
  qmi_publish_routing();
  auto document = my_document.lock();
  if (!document) return;
  if (auto center = document->qms_notification_center()) center->wl_raise_event_key_value(this, key, std::move(value));
}

void QMSProjectInfoController::qms_show_error(const char* english) {
  auto document = my_document.lock();
  if (!document) return;
  // The translated text goes in as an argument of a fixed format, so a percent sign in a
  // translation is not read as a format directive.
  document->qms_error_completionHandler(WRLLog::shared().wl_error_desc(3, "%s", localized(english).c_str()), [] {});
}

// ---- Undoable changes ----

void QMSProjectInfoController::qms_set_audio_output_hal(std::shared_ptr<QMSAudioDeviceInfo> choice) {
  // The old choice is captured before the store below; after it, the getter would give the new
  // choice and undo would change nothing.
  qmi_register_undo("Change Output", [previous = my_project_info->qms_audio_output_hal()](auto& self) {
    self.qms_set_audio_output_hal_undo(previous);
  });
  qms_set_audio_output_hal_undo(std::move(choice));
}

void QMSProjectInfoController::qms_set_audio_output_hal_undo(std::shared_ptr<QMSAudioDeviceInfo> choice) {
  my_project_info->setQms_audio_output_hal(std::move(choice));
  qmi_raise(p_changed_audio_output_configuration);
}

void QMSProjectInfoController::qms_set_audio_input_hal(std::shared_ptr<QMSAudioDeviceInfo> choice) {
  qmi_register_undo("Change Input", [previous = my_project_info->qms_audio_input_hal()](auto& self) {
    self.qms_set_audio_input_hal_undo(previous);
  });
  qms_set_audio_input_hal_undo(std::move(choice));
}

void QMSProjectInfoController::qms_set_audio_input_hal_undo(std::shared_ptr<QMSAudioDeviceInfo> choice) {
  my_project_info->setQms_audio_input_hal(std::move(choice));
  qmi_raise(p_changed_audio_input_configuration);
}

void QMSProjectInfoController::qms_set_mode_scale(std::int64_t type) {
  // Captures the optional itself, not the getter's number, so undoing the first choice of a mode
  // makes the field unset again where the getter would have stored a 0.
  qmi_register_undo("Change Mode", [previous = my_project_info->qms_mode_scale()](auto& self) {
    self.qms_set_mode_scale_undo(previous);
  });
  qms_set_mode_scale_undo(type);
}

void QMSProjectInfoController::qms_set_mode_scale_undo(std::optional<std::int64_t> type) {
  my_project_info->setQms_mode_scale(type);
  qmi_raise(p_changed_mode_scale);
}

void QMSProjectInfoController::qms_set_mode_scale_note(std::int64_t root) {
  qmi_register_undo("Change Key", [previous = my_project_info->qms_mode_scale_note()](auto& self) {
    self.qms_set_mode_scale_note_undo(previous);
  });
  qms_set_mode_scale_note_undo(root);
}

void QMSProjectInfoController::qms_set_mode_scale_note_undo(std::optional<std::int64_t> root) {
  my_project_info->setQms_mode_scale_note(root);
  // Root and type raise the same event, since both feed qms_scale_model; a listener reads both
  // again.
  qmi_raise(p_changed_mode_scale);
}

void QMSProjectInfoController::qms_set_midi_device_input_info(std::shared_ptr<QMSMIDIDeviceInfo> record) {
  qmi_register_undo("Change Midi input channel",
                    [previous = my_project_info->qms_midi_device_input_info()](auto& self) {
                      self.qms_set_midi_device_input_info_undo(previous);
                    });
  qms_set_midi_device_input_info_undo(std::move(record));
}

void QMSProjectInfoController::qms_set_midi_device_input_info_undo(std::shared_ptr<QMSMIDIDeviceInfo> record) {
  my_project_info->setQms_midi_device_input_info(std::move(record));
  qmi_raise(p_changed_midi_input_configuration);
}

void QMSProjectInfoController::qms_set_midi_channel_input(std::int64_t channel) {
  // Remembers the channel number alone. Undo then sets it on the input record of that moment, and
  // leaves a device chosen in between in place.
  qmi_register_undo("Change Midi input channel", [previous = qms_midi_channel_input()](auto& self) {
    self.qms_set_midi_channel_input_undo(previous);
  });
  qms_set_midi_channel_input_undo(channel);
}

void QMSProjectInfoController::qms_set_midi_channel_input_undo(std::int64_t channel) {
  if (const auto& record = my_project_info->qms_midi_device_input_info()) {
    // The record is shared with the published routing, which other threads may be reading.
    // Changing channel 3 to 5 therefore makes a new record with 5, while a reader of the old
    // snapshot goes on seeing 3.
    auto changed = record->qms_copy();
    changed->setQms_midi_channel(channel);
    my_project_info->setQms_midi_device_input_info(std::move(changed));
  }
  qmi_raise(p_changed_midi_input_configuration);
}

void QMSProjectInfoController::qms_set_midi_channel_output(std::int64_t channel) {
  const auto previous = qms_midi_channel_output();
  // Only a MIDI-output slot with a device record has an output channel.
  if (!previous) return;
  qmi_register_undo("Change Midi output channel",
                    [previous = *previous](auto& self) { self.qms_set_midi_channel_output_undo(previous); });
  qms_set_midi_channel_output_undo(channel);
}

void QMSProjectInfoController::qms_set_midi_channel_output_undo(std::int64_t channel) {
  const auto& slot = my_project_info->qms_instrument();
  const auto record = slot && slot->qms_is_midi() ? slot->qms_audio_midi_device() : nullptr;
  // Checked again because undo can run after the instrument was replaced by one without a MIDI
  // record; then nothing is stored and no event is raised.
  if (!record) return;
  auto changed = record->qms_copy();
  changed->setQms_midi_channel(channel);
  slot->setQms_audio_midi_device(std::move(changed));
  // Output channel changes are announced under the MIDI input key, so its listeners must look at
  // both directions.
  qmi_raise(p_changed_midi_input_configuration);
}

void QMSProjectInfoController::qms_set_interface_device(std::int64_t mode) {
  qmi_register_undo("Change Device", [previous = my_project_info->qms_interface_device()](auto& self) {
    self.qms_set_interface_device_undo(previous);
  });
  qms_set_interface_device_undo(mode);
}

void QMSProjectInfoController::qms_set_interface_device_undo(std::optional<std::int64_t> mode) {
  my_project_info->setQms_interface_device(mode);
  qmi_raise(p_changed_input_configuration);
}

// ---- Changes without undo ----

void QMSProjectInfoController::qms_set_volume_in(double volume) {
  qmi_mark_edited();
  my_project_info->setQms_volume_in(volume);
  // The bus number is given its exact type because std::any hands a value back only as the type it
  // was stored with; a plain 0 would be an int.
  qmi_raise(p_changed_audio_volume, std::int64_t{0});
}

void QMSProjectInfoController::qms_set_volume_out(double volume) {
  qmi_mark_edited();
  my_project_info->setQms_volume_out(volume);
  qmi_raise(p_changed_audio_volume, std::int64_t{1});
}

void QMSProjectInfoController::qms_set_mute_volume_in(bool mute) {
  qmi_mark_edited();
  my_project_info->setQms_mute_volume_in(mute ? 1.0 : 0.0);
  qmi_raise(p_changed_audio_volume, std::int64_t{0});
}

void QMSProjectInfoController::qms_set_mute_volume_out(bool mute) {
  qmi_mark_edited();
  my_project_info->setQms_mute_volume_out(mute ? 1.0 : 0.0);
  qmi_raise(p_changed_audio_volume, std::int64_t{1});
}

void QMSProjectInfoController::qms_set_tempo_bpm(double tempo) {
  // NaN would pass both range tests below and reach the clock and the metronome.
  if (!std::isfinite(tempo)) return;
  // The range is tested in single precision; a double beyond the float range has
  // no float value, so it is brought near the range first.
  const float single = static_cast<float>(std::clamp(tempo, -1e6, 1e6));
  // The float serves for the comparison alone: a tempo of 120.1 is stored with its full double
  // value, while 350 becomes 300 and 5 becomes 20.
  double stored = tempo;
  if (single > QMSProjectInfo::kMaxTempo) stored = QMSProjectInfo::kMaxTempo;
  else if (single < QMSProjectInfo::kMinTempo) stored = QMSProjectInfo::kMinTempo;
  qmi_mark_edited();
  my_project_info->setQms_tempo_bpm(stored);
  qmi_raise(p_changed_tempo_bpm, stored);
}

// ---- Instrument and effects ----

std::shared_ptr<QMSAudioNodeInfo> QMSProjectInfoController::qmi_undo_record(
    const std::shared_ptr<QMSAudioNodeInfo>& current) {
  if (!current) return std::make_shared<QMSAudioNodeInfo>();
  // Takes the preset from the running unit now, while the slot still has it; the record would
  // otherwise restore an older sound.
  current->qms_audio_save_presets();
  const auto node = current->qms_audio_node();
  // A slot without a node, such as a MIDI output, has no unit to make again, so the slot itself
  // serves as the record.
  if (!node) return current;
  auto record = std::make_shared<QMSAudioNodeInfo>();
  // The record's node names the component but is not the old node. Undo passes through
  // qmi_create_node, which asks for a new unit and then gives it the saved preset.
  auto fresh = std::make_shared<QMSAudioNode>(node->qms_audio_component());
  // A node whose component is not installed keeps its identity, so its undo
  // asks for that component again (and reports that it cannot be loaded).
  if (!node->qms_audio_component()) fresh->setQms_guid_comp_desc(node->qms_guid_comp_desc());
  record->setQms_audio_node(std::move(fresh));
  record->qms_copy_preset_data_from(*current);
  return record;
}

// The slot must have an audio node, since it is dereferenced here; both callers first deal with
// slots that have none. The callback gets a null node when none could be made, and has to test for
// it.
void QMSProjectInfoController::qmi_create_node(
    const std::shared_ptr<QMSAudioNodeInfo>& slot,
    std::function<void(QMSProjectInfoController&, std::shared_ptr<QMSAudioNode>)> done) {
  std::weak_ptr<QMSProjectInfoController> weak = weak_from_this();
  my_services->qms_manager_create_audio_node_block(
      slot->qms_audio_node()->qms_audio_component(), [weak, done = std::move(done)](std::shared_ptr<QMSAudioNode> node) {
        // The services may complete on another thread, while the callback changes the project and
        // opens windows, so it is moved to the main thread.
        KJ_MainThread([weak, done, node = std::move(node)] {
          auto self = weak.lock();
          // The document closed while the unit was being made.
          if (!self || !self->my_document.lock()) return;
          // The locked pointer keeps the controller alive until the callback returns, so the
          // callback may use the reference throughout.
          done(*self, node);
        });
      });
}

// Entry point for both a user's change and its undo; the flag tells them apart and decides whether
// an undo step is registered. A null slot is ignored, so clearing the instrument takes an empty
// slot.
void QMSProjectInfoController::qms_change_instrument_undo(std::shared_ptr<QMSAudioNodeInfo> slot, bool undoing) {
  if (!slot) return;
  if (slot->qms_has_no_audio_node()) {
    // Must come before the store below, while the project still gives the slot whose window is
    // open.
    my_services->qms_close_audio_unit_window(my_project_info->qms_instrument());
    // Not undoable, but the document differs from its file all the same.
    if (!undoing) qmi_mark_edited();
    qms_set_instrument(std::move(slot));
    return;
  }
  qmi_create_node(slot, [slot, undoing](QMSProjectInfoController& self, std::shared_ptr<QMSAudioNode> node) {
    if (!node) {
      self.qms_show_error("Cannot load Audio Instrument Unit");
      return;
    }
    // Read when the node arrives, not when it was requested, because the instrument may have been
    // changed in the meantime.
    const auto current = self.my_project_info->qms_instrument();
    const auto currentNode = current ? current->qms_audio_node() : nullptr;
    // An equal node ends the change here: the current slot and its window stay, with no undo step
    // and no event.
    if (currentNode && node->isEqual(currentNode.get())) return;
    self.my_services->qms_close_audio_unit_window(current);
    auto fresh = std::make_shared<QMSAudioNodeInfo>();
    fresh->setQms_audio_node(node);
    // The preset is kept in the new slot and also applied to the unit below, so the slot and the
    // sound agree. A failed preset is reported but does not stop the change.
    fresh->qms_copy_preset_data_from(*slot);
    if (const auto preset = slot->qms_audio_preset()) {
      QMSAudioResult::qms_printErrorMessage_withStatus("qms_change_instrument _my_instrument cannot set preset",
                                                       node->qms_set_preset(preset));
    }
    self.my_services->qms_show_audio_unit_window(fresh, self.my_document.lock());
    self.qms_set_instrument_with_undo(fresh, undoing);
  });
}

void QMSProjectInfoController::qms_set_instrument_undo(std::shared_ptr<QMSAudioNodeInfo> slot) {
  qms_change_instrument_undo(std::move(slot), true);
}

void QMSProjectInfoController::qms_set_instrument_with_undo(std::shared_ptr<QMSAudioNodeInfo> slot, bool undoing) {
  if (!undoing) {
    // The record is made while the closure is being built, before the store below, so it describes
    // the outgoing instrument.
    qmi_register_undo("Change Instrument", [record = qmi_undo_record(my_project_info->qms_instrument())](auto& self) {
      self.qms_set_instrument_undo(record);
    });
  }
  qms_set_instrument(std::move(slot));
}

// Stores and announces without an undo step or an edited mark; callers that need either do it
// first.
void QMSProjectInfoController::qms_set_instrument(std::shared_ptr<QMSAudioNodeInfo> slot) {
  my_project_info->setQms_instrument(std::move(slot));
  qmi_raise(p_changed_audio_instrument);
}

void QMSProjectInfoController::qms_change_effect_position_undo(std::shared_ptr<QMSAudioNodeInfo> slot,
                                                               std::size_t position, bool undoing) {
  if (!slot || position >= my_project_info->qms_effects().size()) return;
  if (slot->qms_has_no_audio_node()) {
    // The unit leaves the chain: its window goes with it.
    my_services->qms_close_audio_unit_window(my_project_info->qms_effects()[position]);
    // Unlike an instrument, an effect can be emptied with undo: the flag is passed on, and the
    // outgoing unit is recorded before it is replaced.
    qms_set_effect_position_undo(std::move(slot), position, undoing);
    return;
  }
  qmi_create_node(slot, [slot, position, undoing](QMSProjectInfoController& self, std::shared_ptr<QMSAudioNode> node) {
    if (!node) {
      self.qms_show_error("Cannot load Audio Effect Unit");
      return;
    }
    const auto effects = self.my_project_info->qms_effects();
    // The position was tested at the request, but the list may have become shorter before the node
    // arrived.
    if (position >= effects.size()) return;
    const auto current = effects[position];
    const auto currentNode = current ? current->qms_audio_node() : nullptr;
    if (currentNode && node->isEqual(currentNode.get())) return;
    self.my_services->qms_close_audio_unit_window(current);
    auto fresh = std::make_shared<QMSAudioNodeInfo>();
    fresh->setQms_audio_node(node);
    // The new slot's stored preset stays empty until it is taken from the unit.
    if (const auto preset = slot->qms_audio_preset()) {
      QMSAudioResult::qms_printErrorMessage_withStatus("qms_change_effect _my_instrument cannot set preset",
                                                       node->qms_set_preset(preset));
    }
    // Stored before the window opens, so the slot is already part of the project when its window
    // appears.
    self.qms_set_effect_position_undo(fresh, position, undoing);
    self.my_services->qms_show_audio_unit_window(fresh, self.my_document.lock());
  });
}

void QMSProjectInfoController::qms_set_effects_undo(std::shared_ptr<QMSAudioNodeInfo> slot, std::size_t position) {
  qms_change_effect_position_undo(std::move(slot), position, true);
}

// Registers an undo step just when the flag is false; during an undo it goes straight to the
// store.
void QMSProjectInfoController::qms_set_effect_position_undo(std::shared_ptr<QMSAudioNodeInfo> slot,
                                                            std::size_t position, bool undoing) {
  const auto effects = my_project_info->qms_effects();
  if (position >= effects.size()) return;
  if (!undoing) {
    // The position is captured with the record, so undo puts the old effect back in the same place
    // in the chain.
    qmi_register_undo("Change Effects", [record = qmi_undo_record(effects[position]), position](auto& self) {
      self.qms_set_effects_undo(record, position);
    });
  }
  qms_set_effect_position(std::move(slot), position);
}

void QMSProjectInfoController::qms_set_effect_position(std::shared_ptr<QMSAudioNodeInfo> slot, std::size_t position) {
  // Works on a copy and writes the whole list back, so the other positions keep their slots. A
  // position out of range changes nothing and raises no event.
  auto effects = my_project_info->qms_effects();
  if (position >= effects.size()) return;
  effects[position] = std::move(slot);
  my_project_info->setQms_effects(std::move(effects));
  qmi_raise(p_changed_audio_effects);
}
