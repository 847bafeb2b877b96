// The one path every played MIDI command takes: system filter, source gating,
// channel filter, raw bytes to effects that take MIDI, mapping, play
// permission, announcement, then the external device or the instrument. Runs
// on the main thread (keyboards), the MIDI receive thread (devices and the
// virtual destination) and the player's queue, so it reads only the published
// route and the project's published routing.
#include "engine/core/QMSConst.h"
#include "engine/core/QMSLogic.h"
#include "engine/core/QMSPreference.h"
#include "engine/core/QMSProjectInfoController.h"
#include "engine/QMSAudioManager.h"
#include "platform/base/MainQueue.h"
#include "platform/midikit/MidiDeviceManager.h"
#include "platform/midikit/MidiTime.h"
#include "theory/QMSChordController.h"
#include "wrenlow/WRLEventCenter.h"

namespace {
bool isSystem(const MidiCommand& c) { return c.statusByte() >= 0xF0; }

std::shared_ptr<const QMSMIDIRouting> routingOf(const QMSAudioManagerRoute& route) {
  return route.project ? route.project->qms_midi_routing() : nullptr;
}
}  // namespace

// The store is read anew at each call, so a changed setting applies from the next batch. With no
// store the struct's own initial values are returned.
QMSAudioManagerPreferences QMSAudioManagerPreferences::qms_read() {
  QMSAudioManagerPreferences p;
  if (const auto* store = QMSLogic::shared().qms_preference()) {
    p.virtual_midi = store->wrl_get_obj(PREF_VIRTUAL_MIDI).toBool(true);
    p.velocity = store->wrl_get_obj(PREF_NOTE_VELOCITY).toInt(0);
    p.transpose = store->wrl_get_obj(PREF_NOTE_TRANSPOSE).toInt(0);
  }
  return p;
}

// SysEx starts with 0xF0, so isSystem alone would drop it; the type test lets it through while
// clock and active sensing go. Null entries are dropped as well, and the channel filter and the
// effects loop later rely on that, since they use each command unchecked.
MidiCommandList QMSAudioManager::qms_filter_system_sys_ex_commands(const MidiCommandList& commands) {
  MidiCommandList kept;
  kept.reserve(commands.size());
  for (const auto& c : commands)
    if (c && (c->type() == MidiCommandType::SystemExclusive || !isSystem(*c))) kept.push_back(c);
  return kept;
}

bool QMSAudioManager::qms_only_note_offs(const MidiCommandList& commands) {
  if (commands.empty()) return false;
  for (const auto& c : commands)
    if (!c || !c->isNoteOff()) return false;
  return true;
}

// Type 1 takes a batch from whichever source sent it, type 2 only from the source whose identity
// text equals the chosen one; other types, like a project without an input, take nothing. The
// device goes along so that qmi_send can recognise its own output.
void QMSAudioManager::qmp_manager_midi_global_input_source_commands(const std::shared_ptr<MidiDevice>& device,
                                                                    const std::shared_ptr<MidiSourceEndpoint>& source,
                                                                    const MidiCommandList& commands) {
  const auto kept = qms_filter_system_sys_ex_commands(commands);
  if (kept.empty()) return;
  auto route = qms_route();
  auto routing = route ? routingOf(*route) : nullptr;
  if (!routing || !routing->input) return;
  switch (routing->input->qms_midi_device_type()) {
    case 1:
      qms_manager_midi_send_command_input_device_source(kept, device, QMS_SOURCE_MIDI_DEVICE);
      return;
    case 2:
      // Matched by identity text at every batch, so a re-plugged device plays at once.
      if (source && QMSMIDIDeviceInfo::QMS_MIDI_DEVICE_ENDPOINT_GUID(*source) == routing->input->qms_guid_midi_device())
        qms_manager_midi_send_command_input_device_source(kept, device, QMS_SOURCE_MIDI_DEVICE);
      return;
    default:
      return;
  }
}

// The virtual destination is gated by the preference alone: the input chosen in the project is not
// asked, and qmi_send has no permission case for this kind. The input channel still applies.
void QMSAudioManager::qms_manager_midi_virtual_global_input_source_commands(const std::shared_ptr<MidiDevice>& device,
                                                                            const MidiEndpoint&,
                                                                            const MidiCommandList& commands) {
  const auto kept = qms_filter_system_sys_ex_commands(commands);
  if (kept.empty()) return;
  if (!QMSAudioManagerPreferences::qms_read().virtual_midi) return;
  qms_manager_midi_send_command_input_device_source(kept, device, QMS_SOURCE_VIRTUAL_DESTINATION);
}

// Works with two lists: the channel-filtered copy goes on to mapping and qmi_send, while the
// effects loop walks the incoming one. Entries must be non-null, which both input gates ensure
// through the system filter.
void QMSAudioManager::qms_manager_midi_send_command_input_device_source(const MidiCommandList& commands,
                                                                        const std::shared_ptr<MidiDevice>& device,
                                                                        std::int64_t kind) {
  auto route = qms_route();
  if (!route) return;
  auto routing = routingOf(*route);
  // Zero means every channel, also when no routing exists. Other values count from 1 while
  // commands count from 0: 5 keeps commands whose channel() is 4.
  const std::int64_t channel = routing ? routing->input_channel : 0;
  MidiCommandList kept;
  if (channel == 0) {
    kept = commands;
  } else {
    kept.reserve(commands.size());
    for (const auto& c : commands) {
      const auto* voice = c->as<MidiChannelVoiceCommand>();
      // Commands on the first channel pass whatever channel is chosen.
      if (!voice || voice->channel() == channel - 1 || voice->channel() == 0) kept.push_back(c);
    }
  }
  if (kept.empty()) return;
  // Effects get the bytes as they came (before the channel filter and the
  // mapping) through each unit's lock-free MIDI queue: never the slots or the
  // graph the main thread may be changing.
  for (const auto& c : commands) {
    // The event has room for a status and two data bytes, which a SysEx message would not fit.
    if (c->type() == MidiCommandType::SystemExclusive) continue;
    const units::MidiEvent event{0, c->statusByte(), c->data1(), c->data2()};
    for (const auto& unit : route->midi_effects) unit->sendMidiEvent(event);
  }
  // Permission is asked inside qmi_send, so effects have had the bytes by now even if the batch is
  // then refused.
  qmi_send(*route, routing.get(), qms_manager_filter_midi_commands(kept), device, kind);
}

void QMSAudioManager::qms_manager_midi_send_direct_commands_source(const MidiCommandList& commands, std::int64_t kind) {
  qms_manager_midi_send_direct_commands_device_source(commands, nullptr, kind);
}

// Entry for commands that skip the input gates: no system filter, no channel filter and no bytes
// to effects, only mapping and then qmi_send, where the kind decides which permission is asked.
void QMSAudioManager::qms_manager_midi_send_direct_commands_device_source(const MidiCommandList& commands,
                                                                          const std::shared_ptr<MidiDevice>& device,
                                                                          std::int64_t kind) {
  auto route = qms_route();
  if (!route) return;
  auto routing = routingOf(*route);
  qmi_send(*route, routing.get(), qms_manager_filter_midi_commands(commands), device, kind);
}

// Expects commands already mapped. Without routing, on-screen keyboard and device input are
// refused, the computer keyboard may only release notes, and other kinds go to the instrument. An
// empty or refused batch ends before anything is announced.
void QMSAudioManager::qmi_send(const QMSAudioManagerRoute& route, const QMSMIDIRouting* routing,
                               const MidiCommandList& mapped, const std::shared_ptr<MidiDevice>& device,
                               std::int64_t kind) {
  if (mapped.empty()) return;
  bool allowed = true;
  switch (kind) {
    case QMS_SOURCE_ON_SCREEN_KEYBOARD: allowed = routing && routing->can_play_piano_roll; break;
    // Keys released after a mode change still end their notes.
    case QMS_SOURCE_COMPUTER_KEYBOARD:
      // The test needs the mapped batch, where a note-on of velocity 0 has become a note-off. One
      // real note-on makes the whole batch fail it.
      allowed = (routing && routing->can_play_qwerty) || qms_only_note_offs(mapped);
      break;
    case QMS_SOURCE_MIDI_DEVICE: allowed = routing && routing->can_play_midi; break;
    default: break;
  }
  if (!allowed) return;
  QMSScheduleCommands batch{kind, mapped};
  const bool toDevice = route.engine && routing && routing->output;
  // A controller chosen as the output never gets its own input back.
  bool looped = false;
  if (toDevice) {
    const auto& out = routing->output->qms_midi_device();
    looped = device && out && out->isEqual(*device);
  }
  // A looped batch is announced as input only and goes neither to the device nor to the
  // instrument. The announcement also happens without an engine.
  qmi_announce(route, batch, toDevice && !looped);
  if (!route.engine || looped) return;
  if (toDevice) {
    route.engine->qms_midi_schedule_commands_device_info(mapped, *routing->output);
    return;
  }
  route.engine->qms_midi_schedule_commands_to_synth(mapped);
}

void QMSAudioManager::qmi_announce(const QMSAudioManagerRoute& route, const QMSScheduleCommands& batch, bool output) {
  if (!route.center) return;
  // Device input is routed on the receive thread; the views hear of it on the
  // main thread, after the notes went out.
  if (batch.qms_generic_device_type == QMS_SOURCE_MIDI_DEVICE && !base::MainQueue::isMainThread()) {
    // Weak, so a queued announcement does not keep the manager alive; if it is gone, nothing is
    // raised.
    std::weak_ptr<QMSAudioManager> weak = weak_from_this();
    base::MainQueue::shared().async([weak, center = route.center, batch, output] {
      auto self = weak.lock();
      if (!self) return;
      center->wl_raise_event_key_value(self.get(), p_midi_scheduled_input_command, batch);
      if (output) center->wl_raise_event_key_value(self.get(), p_midi_scheduled_output_command, batch);
    });
    return;
  }
  route.center->wl_raise_event_key_value(this, p_midi_scheduled_input_command, batch);
  if (output) route.center->wl_raise_event_key_value(this, p_midi_scheduled_output_command, batch);
}

MidiCommandList QMSAudioManager::qms_manager_filter_midi_commands(const MidiCommandList& commands) const {
  return qms_manager_filter_midi_commands_preferences(commands, QMSAudioManagerPreferences::qms_read());
}

// Returns new commands and leaves the given ones as they were. Null entries are skipped, so the
// result may be shorter than the input.
MidiCommandList QMSAudioManager::qms_manager_filter_midi_commands_preferences(const MidiCommandList& commands,
                                                                              const QMSAudioManagerPreferences& p) {
  // Taken once, so unstamped commands of one batch share the same time.
  const std::uint64_t now = MidiCurrentTimeStamp();
  MidiCommandList out;
  out.reserve(commands.size());
  for (const auto& c : commands) {
    if (!c) continue;
    const std::uint64_t stamp = c->timeStamp() ? c->timeStamp() : now;
    MidiCommandPtr mapped;
    // In MIDI a note-on of velocity 0 is a release. It must be converted before the velocity is
    // applied: with the preference at 100 it would otherwise turn into a new note-on of 100 and
    // the note would keep sounding.
    if (c->type() == MidiCommandType::NoteOn && c->data2() == 0) {
      const auto* on = c->as<MidiChannelVoiceCommand>();
      mapped = std::make_shared<MidiNoteOffCommand>(c->data1(), 0, on ? on->channel() : 0, stamp);
    } else {
      mapped = c->copy();
      if (mapped->timeStamp() != stamp) mapped->setTimeStamp(stamp);
    }
    // Note-offs are shifted like note-ons, since a release must name the note that sounds: with
    // transpose 1, key 60 starts and ends 72. A velocity preference of 0 keeps the played
    // velocity.
    auto apply = [&](auto* note) {
      if (!note) return;
      if (p.velocity > 0) note->setVelocity(static_cast<int>(p.velocity));
      // The note keeps its low seven bits: 120 up two octaves is 16, 10 down two is 114.
      if (p.transpose != 0) note->setNote(static_cast<int>(note->note() + 12 * p.transpose));
    };
    if (mapped->type() == MidiCommandType::NoteOn) apply(mapped->as<MidiNoteOnCommand>());
    if (mapped->type() == MidiCommandType::NoteOff) apply(mapped->as<MidiNoteOffCommand>());
    out.push_back(std::move(mapped));
  }
  return out;
}

// A take goes out as given: no mapping, no play permission and no loop check, so the transpose and
// velocity preferences do not touch it.
void QMSAudioManager::qms_manager_midi_playback_commands(const MidiCommandList& commands) {
  auto route = qms_route();
  if (commands.empty() || !route || !route->engine) return;
  auto routing = routingOf(*route);
  QMSScheduleCommands batch{QMS_SOURCE_TAKE_PLAYBACK, commands};
  if (route->center) route->center->wl_raise_event_key_value(this, p_midi_scheduled_input_command, batch);
  if (routing && routing->output) {
    if (route->center) route->center->wl_raise_event_key_value(this, p_midi_scheduled_output_command, batch);
    // False keeps playback out of the session recorder; the engine still adds the notes to its
    // sounding list.
    route->engine->qms_midi_schedule_commands_device_info_record(commands, *routing->output, false);
    return;
  }
  route->engine->qms_midi_schedule_commands_to_synth_record(commands, false);
}

// Returns before the notes end: the work is queued to the main thread, where it reads the engine
// and the current project instead of the published route.
void QMSAudioManager::qms_manager_midi_off_all_notes() {
  std::weak_ptr<QMSAudioManager> weak = weak_from_this();
  base::MainQueue::shared().async([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto engine = self->my_midi_engine) {
      auto project = self->qms_current_project_info_controller();
      auto instrument = project ? project->qms_instrument() : nullptr;
      auto output = instrument && instrument->qms_is_midi() ? instrument->qms_audio_midi_device() : nullptr;
      if (output)
        engine->qms_off_all_notes_for_device(*output);
      else
        engine->qms_off_all_notes();
    }
    if (auto global = QMSLogic::shared().qms_notification_center())
      global->wl_raise_event_key_value(self.get(), p_midi_scheduled_all_note_off);
  });
}

MidiCommandList QMSAudioManager::qms_notes_on() const {
  auto route = qms_route();
  return route && route->engine ? route->engine->qms_notes_on() : MidiCommandList{};
}

// Needs at least two entries of the sounding list. The numbers go in the order the notes were
// struck, not by pitch: 64, 60, 67 are looked up as {64, 60, 67}.
std::shared_ptr<const QMSChordModel> QMSAudioManager::qms_current_chord() const {
  const auto notes = qms_notes_on();
  const auto* chords = QMSLogic::shared().qms_chord();
  if (notes.size() < 2 || !chords) return nullptr;
  std::vector<std::int64_t> numbers;
  numbers.reserve(notes.size());
  for (const auto& c : notes) numbers.push_back(c->data1());
  return chords->qms_chord_for_note_sequence(numbers);
}

// Walks the device manager's list at each call, so the result follows what is available now, in
// order of device, entity and destination.
std::vector<std::shared_ptr<MidiDestinationEndpoint>> QMSAudioManager::qms_manager_avaible_midi_device_output() const {
  std::vector<std::shared_ptr<MidiDestinationEndpoint>> out;
  for (const auto& device : MidiDeviceManager::shared().availableDevices())
    for (const auto& entity : device->entities())
      for (const auto& d : entity->destinations()) out.push_back(d);
  return out;
}

std::vector<std::shared_ptr<MidiSourceEndpoint>> QMSAudioManager::qms_manager_avaible_midi_device_input() const {
  std::vector<std::shared_ptr<MidiSourceEndpoint>> out;
  for (const auto& device : MidiDeviceManager::shared().availableDevices())
    for (const auto& entity : device->entities())
      for (const auto& s : entity->sources()) out.push_back(s);
  return out;
}

// Compares the same identity text as the input gate, so one stored value finds the endpoint here
// and admits its input there. The first match wins; null means no available endpoint has that
// text.
std::shared_ptr<MidiEndpoint> QMSAudioManager::qms_midi_endpoint_for_guid_input(const std::string& guid,
                                                                               bool input) const {
  if (input) {
    for (const auto& s : qms_manager_avaible_midi_device_input())
      if (QMSMIDIDeviceInfo::QMS_MIDI_DEVICE_ENDPOINT_GUID(*s) == guid) return s;
  } else {
    for (const auto& d : qms_manager_avaible_midi_device_output())
      if (QMSMIDIDeviceInfo::QMS_MIDI_DEVICE_ENDPOINT_GUID(*d) == guid) return d;
  }
  return nullptr;
}
