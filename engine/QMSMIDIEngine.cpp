#include "engine/QMSMIDIEngine.h"

#include <algorithm>
#include <bitset>

#include "engine/core/QMSConst.h"
#include "platform/base/GlobalQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/midikit/MidiTime.h"
#include "theory/QMSChordController.h"
#include "wrenlow/WRLEventCenter.h"
#include "wrenlow/WRLLog.h"

namespace {

// Copies of the commands with every channel-voice command moved to `channel`.
MidiCommandList rechanneled(const MidiCommandList& commands, std::uint8_t channel) {
  MidiCommandList out;
  out.reserve(commands.size());
  for (const auto& c : commands) {
    auto copy = c->copy();
    if (auto voice = copy->as<MidiChannelVoiceCommand>()) voice->setChannel(channel);
    out.push_back(std::move(copy));
  }
  return out;
}

struct Shared {
  std::mutex mutex;
  QMSMIDIEngineContext context;
  std::shared_ptr<QMSMIDIEngineRecorder> recorder;
};
Shared& shared() {
  static Shared s;
  return s;
}
QMSMIDIEngineContext context() {
  std::lock_guard lock(shared().mutex);
  return shared().context;
}

int noteOf(const MidiCommand& c) { return c.data1() & 0x7F; }

MidiCommandList allNotesOff(std::uint64_t at) {
  MidiCommandList list;
  list.reserve(128);
  for (int n = 0; n < 128; ++n) list.push_back(std::make_shared<MidiNoteOffCommand>(n, 0, 0, at));
  return list;
}

std::vector<std::uint8_t> allChannels() {
  std::vector<std::uint8_t> all(16);
  for (std::uint8_t ch = 0; ch < 16; ++ch) all[ch] = ch;
  return all;
}

// The channels output to the record goes out on: one, or all 16 for channel 0.
std::vector<std::uint8_t> outputChannels(const QMSMIDIDeviceInfo& info) {
  const std::int64_t channel = info.qms_midi_channel();
  if (channel != 0) return {static_cast<std::uint8_t>(((channel - 1) % 16 + 16) % 16)};
  return allChannels();
}

// A DIN port carries about 3,000 bytes a second and its kernel buffer holds a
// few thousand: 128 note-offs on 16 channels (6 KB) in one burst would lose
// some. One channel's note-offs (384 bytes) go out per step.
constexpr double kAllNotesOffStepSeconds = 0.128;
constexpr std::uint8_t kAllSoundOff = 120;
constexpr std::uint8_t kAllNotesOff = 123;

// The controllers that end every sound and every note, on each channel.
MidiCommandList endEverything(const std::vector<std::uint8_t>& channels, std::uint64_t at) {
  MidiCommandList list;
  list.reserve(channels.size() * 2);
  for (std::uint8_t channel : channels) {
    list.push_back(std::make_shared<MidiControlChangeCommand>(kAllSoundOff, 0, channel, at));
    list.push_back(std::make_shared<MidiControlChangeCommand>(kAllNotesOff, 0, channel, at));
  }
  return list;
}

// The sounding list holds what was played through this engine; a source that
// never sends its note-offs must not make it grow without end.
constexpr std::size_t kMaxSoundingNotes = 256;

}  // namespace

QMSMIDIEngine::QMSMIDIEngine() = default;

QMSMIDIEngine::~QMSMIDIEngine() {
  WRLLog::shared().Log_varlog(4, "QMSMIDIEngine dealloc  %s", my_title.c_str());
  my_panic_timer.reset();
  for (auto token : my_observers) base::NotificationCenter::defaultCenter().removeObserver(token);
  // The next engine connects the sources again; leaving these would give each
  // source one more handler at every set-up.
  for (const auto& connected : my_midi_connected_device_token) MidiDeviceManager::shared().disconnect(connected.tokens);
}

void QMSMIDIEngine::qms_set_context(QMSMIDIEngineContext c) {
  std::lock_guard lock(shared().mutex);
  shared().context = std::move(c);
}

void QMSMIDIEngine::qms_set_recorder(std::shared_ptr<QMSMIDIEngineRecorder> recorder) {
  std::lock_guard lock(shared().mutex);
  shared().recorder = std::move(recorder);
}

std::shared_ptr<QMSMIDIEngineRecorder> QMSMIDIEngine::qms_recorder() {
  std::lock_guard lock(shared().mutex);
  return shared().recorder;
}

bool QMSMIDIEngine::qms_midi_engine_initialize(const std::string& title) {
  WRLLog::shared().Log_varlog(4, "qms_midi_engine_initialize %s", title.c_str());
  my_title = title;
  {
    std::lock_guard lock(my_midi_notes_lock);
    my_midi_notes_on.clear();
  }
  my_midi_connected_device_token.clear();
  {
    std::lock_guard lock(my_synth_lock);
    my_synth = std::make_shared<QMSMIDISynthesizer>();
  }
  if (auto recorder = qms_recorder()) {
    const auto c = context();
    recorder->tl_start_with_file(c.recordings_folder + "/session_" + std::to_string(c.session) + ".midi");
  }
  qmi_manage_midi_device();
  qms_register_midi_events();
  return true;
}

void QMSMIDIEngine::qms_midi_set_bpm(double bpm) {
  if (!(bpm > 0)) return;
  my_bpm = bpm;
  if (auto recorder = qms_recorder()) recorder->tl_set_tempo(bpm);
}

void QMSMIDIEngine::qms_midi_stop() {
  std::lock_guard lock(my_synth_lock);
  if (my_synth) my_synth->qms_set_instrument_unit(nullptr);
  my_synth.reset();
}

void QMSMIDIEngine::qms_midi_set_instrument_unit(std::shared_ptr<units::AudioUnit> unit) {
  std::lock_guard lock(my_synth_lock);
  if (my_synth) my_synth->qms_set_instrument_unit(std::move(unit));
}

std::shared_ptr<MidiSynthesizer> QMSMIDIEngine::qms_synth() const {
  std::lock_guard lock(my_synth_lock);
  return my_synth;
}

void QMSMIDIEngine::qms_midi_schedule_commands_to_synth(const MidiCommandList& commands) {
  qms_midi_schedule_commands_to_synth_record(commands, true);
}

void QMSMIDIEngine::qms_midi_schedule_commands_to_synth_record(const MidiCommandList& commands, bool record) {
  // The sounding list and what is handed on change together, so an all-notes-off
  // cannot fall between a note-on's bookkeeping and its send.
  std::lock_guard lock(my_midi_notes_lock);
  const auto list = qmi_update_notes_on_locked(commands);
  if (record)
    if (auto recorder = qms_recorder()) recorder->tl_record(list);
  if (auto synth = qms_synth()) synth->scheduleCommands(list);
}

void QMSMIDIEngine::qms_midi_schedule_commands_device_info(const MidiCommandList& commands,
                                                           const QMSMIDIDeviceInfo& info) {
  qms_midi_schedule_commands_device_info_record(commands, info, true);
}

void QMSMIDIEngine::qms_midi_schedule_commands_device_info_record(const MidiCommandList& commands,
                                                                  const QMSMIDIDeviceInfo& info, bool record) {
  std::lock_guard lock(my_midi_notes_lock);
  const auto list = qmi_update_notes_on_locked(commands);
  const auto destination = qms_destination(info);
  if (!destination) return;
  if (record)
    if (auto recorder = qms_recorder()) recorder->tl_record(commands);
  qmi_send_on_output_channels(list, info, destination);
}

void QMSMIDIEngine::qmi_send_on_output_channels(const MidiCommandList& commands, const QMSMIDIDeviceInfo& info,
                                                const std::shared_ptr<MidiDestinationEndpoint>& destination) {
  // Note-offs of an all-notes-off still to go would end what is played now.
  if (my_panic_tail && my_panic_tail->destination->reference() == destination->reference()) my_panic_tail.reset();
  for (std::uint8_t channel : outputChannels(info))
    qms_midi_schedule_commands_destination_channel(commands, destination, channel);
}

void QMSMIDIEngine::qms_midi_schedule_commands_destination_channel(
    const MidiCommandList& commands, const std::shared_ptr<MidiDestinationEndpoint>& destination, std::uint8_t channel) {
  const MidiCommandList out = rechanneled(commands, channel);
  std::string error;
  if (!MidiDeviceManager::shared().sendCommands(out, destination, &error))
    WRLLog::shared().Log_varlog(2, "qms_midi_schedule_commands midi_info %s", error.c_str());
}

std::shared_ptr<MidiDestinationEndpoint> QMSMIDIEngine::qms_destination(const QMSMIDIDeviceInfo& info) {
  const auto& device = info.qms_midi_device();
  if (!device || device->entities().empty()) return nullptr;
  const auto& destinations = device->entities().front()->destinations();
  return destinations.empty() ? nullptr : destinations.front();
}

MidiCommandList QMSMIDIEngine::qms_update_notes_on(const MidiCommandList& commands) {
  std::lock_guard lock(my_midi_notes_lock);
  return qmi_update_notes_on_locked(commands);
}

MidiCommandList QMSMIDIEngine::qmi_update_notes_on_locked(const MidiCommandList& commands) {
  for (const auto& c : commands) {
    if (!c) continue;
    if (c->isNoteOff()) {
      const int note = noteOf(*c);
      my_midi_notes_on.erase(std::remove_if(my_midi_notes_on.begin(), my_midi_notes_on.end(),
                                            [&](const MidiCommandPtr& on) { return noteOf(*on) == note; }),
                             my_midi_notes_on.end());
    } else if (c->type() == MidiCommandType::NoteOn) {
      if (my_midi_notes_on.size() >= kMaxSoundingNotes) my_midi_notes_on.erase(my_midi_notes_on.begin());
      my_midi_notes_on.push_back(c);
    }
  }
  return MidiCommandList(commands.begin(), commands.end());
}

void QMSMIDIEngine::qms_forget_notes_on() {
  std::lock_guard lock(my_midi_notes_lock);
  my_midi_notes_on.clear();
}

MidiCommandList QMSMIDIEngine::qms_notes_on() const {
  std::lock_guard lock(my_midi_notes_lock);
  return my_midi_notes_on;
}

void QMSMIDIEngine::qms_off_all_notes() {
  std::lock_guard lock(my_midi_notes_lock);
  const std::uint64_t now = MidiCurrentTimeStamp();
  // Notes may sound on any channel (a controller's split, a take): the
  // controllers end them on all 16. The notes this engine knows to sound also
  // get their own note-offs, for instruments that ignore the controllers.
  MidiCommandList off = endEverything(allChannels(), now);
  std::bitset<16 * 128> ended;
  for (const auto& on : my_midi_notes_on) {
    const auto* voice = on->as<MidiChannelVoiceCommand>();
    const std::uint8_t channel = voice ? voice->channel() & 0x0F : 0;
    if (ended.test(channel * 128 + noteOf(*on))) continue;
    ended.set(channel * 128 + noteOf(*on));
    off.push_back(std::make_shared<MidiNoteOffCommand>(noteOf(*on), 0, channel, now));
  }
  my_midi_notes_on.clear();
  if (auto synth = qms_synth()) synth->scheduleCommands(off);
}

void QMSMIDIEngine::qms_off_all_notes_for_device(const QMSMIDIDeviceInfo& info) {
  // Stopped outside the note lock, which its handler takes.
  my_panic_timer.reset();
  const auto destination = qms_destination(info);
  {
    std::lock_guard lock(my_midi_notes_lock);
    my_midi_notes_on.clear();
    my_panic_tail.reset();
    if (!destination) return;
    // Output to a record of channel 0 goes out on all 16 channels, so its notes
    // may sound on any of them: end them where they were sent. The controllers
    // that end every note and every sound go first, together (6 bytes a
    // channel), for instruments that honour them; the note-offs follow, one
    // channel at a time, for those that do not.
    const auto channels = outputChannels(info);
    MidiDeviceManager::shared().sendCommands(endEverything(channels, MidiCurrentTimeStamp()), destination, nullptr);
    my_panic_tail = PanicTail{destination, channels, 0};
    if (qmi_send_panic_step()) return;
  }
  // The rest at the pace a DIN port takes. The handler stops its own timer
  // once the last channel went out.
  struct Self {
    base::DispatchTimer* timer = nullptr;
  };
  auto self = std::make_shared<Self>();
  const auto step = std::chrono::duration_cast<base::DispatchTimer::Nanos>(
      std::chrono::duration<double>(kAllNotesOffStepSeconds));
  my_panic_timer = std::make_unique<base::DispatchTimer>(base::globalQueue(), step, std::chrono::milliseconds(5),
                                                         [this, self] {
                                                           std::lock_guard lock(my_midi_notes_lock);
                                                           if (qmi_send_panic_step()) self->timer->cancel();
                                                         });
  self->timer = my_panic_timer.get();
  my_panic_timer->start();
}

bool QMSMIDIEngine::qmi_send_panic_step() {
  if (!my_panic_tail || my_panic_tail->next >= my_panic_tail->channels.size()) {
    my_panic_tail.reset();
    return true;
  }
  auto& tail = *my_panic_tail;
  const std::uint8_t channel = tail.channels[tail.next++];
  MidiDeviceManager::shared().sendCommands(rechanneled(allNotesOff(MidiCurrentTimeStamp()), channel), tail.destination,
                                           nullptr);
  if (tail.next < tail.channels.size()) return false;
  my_panic_tail.reset();
  return true;
}

std::vector<std::shared_ptr<MidiDevice>> QMSMIDIEngine::qms_avaible_midi_device() const {
  return MidiDeviceManager::shared().availableDevices();
}

void QMSMIDIEngine::qmi_midi_global_input() {
  auto& manager = MidiDeviceManager::shared();
  // A device still online keeps its connection, so a plug elsewhere loses none
  // of its input; new devices are connected before gone ones are dropped. Each
  // source ends with exactly one handler of this engine.
  std::weak_ptr<QMSMIDIEngine> weak = weak_from_this();
  auto previous = std::move(my_midi_connected_device_token);
  my_midi_connected_device_token.clear();
  for (const auto& device : qms_avaible_midi_device()) {
    auto same = std::find_if(previous.begin(), previous.end(), [&](const Connected& c) { return c.device == device; });
    if (same != previous.end()) {
      my_midi_connected_device_token.push_back(std::move(*same));
      previous.erase(same);
      continue;
    }
    WRLLog::shared().Log_varlog(5, "midi input register %s", device->displayName().c_str());
    HeldKeysBySource held;
    for (const auto& source : device->sources()) {
      auto& keys = my_held_keys[source->uniqueId()];
      if (!keys) keys = std::make_shared<HeldKeys>();
      keys->device = device;
      keys->source = source;
      held.emplace_back(source->reference(), keys);
    }
    auto tokens = manager.connectDevice(
        device, nullptr,
        [weak, device, held = std::move(held)](const std::shared_ptr<MidiSourceEndpoint>& source,
                                               const MidiCommandList& commands) {
          auto engine = weak.lock();
          if (!engine) return;
          for (const auto& [ref, keys] : held)
            if (source && ref == source->reference()) qmi_track_held_keys(*keys, commands);
          engine->qms_manage_global_input_device_source_commands(device, source, commands);
          // The engine's last owner may be this thread once the main thread
          // replaced it: its tear-down (observers, connections) belongs there.
          if (engine.use_count() == 1) base::MainQueue::shared().async([engine = std::move(engine)] {});
        });
    if (tokens) my_midi_connected_device_token.push_back({device, std::move(*tokens)});
  }
  for (const auto& gone : previous) manager.disconnect(gone.tokens);
}

void QMSMIDIEngine::qmi_manage_midi_device() {
  qmi_midi_global_input();
  qmi_raise(p_changed_midi_devices);
}

void QMSMIDIEngine::qms_manage_global_input_device_source_commands(const std::shared_ptr<MidiDevice>& device,
                                                                   const std::shared_ptr<MidiSourceEndpoint>& source,
                                                                   const MidiCommandList& commands) {
  if (commands.empty()) return;
  auto delegate = qmp_delegate();
  if (!delegate) return;
  delegate->qmp_manager_midi_global_input_source_commands(device, source, commands);
}

void QMSMIDIEngine::qmi_track_held_keys(HeldKeys& held, const MidiCommandList& commands) {
  for (const auto& c : commands) {
    const auto* voice = c->as<MidiChannelVoiceCommand>();
    if (!voice || (c->type() != MidiCommandType::NoteOn && c->type() != MidiCommandType::NoteOff)) continue;
    auto& strikes = held.strikes[(voice->channel() & 0x0F) * 128 + noteOf(*c)];
    if (!c->isNoteOff()) {
      strikes.fetch_add(1);
      continue;
    }
    // A release without a strike (a key held before the connection) counts nothing.
    std::uint16_t n = strikes.load();
    while (n > 0 && !strikes.compare_exchange_weak(n, static_cast<std::uint16_t>(n - 1))) {
    }
  }
}

void QMSMIDIEngine::qmi_release_held_keys(const MidiDevice& device) {
  for (const auto& source : device.sources()) {
    auto it = my_held_keys.find(source->uniqueId());
    if (it == my_held_keys.end()) continue;
    const auto held = std::move(it->second);
    my_held_keys.erase(it);
    MidiCommandList offs;
    const std::uint64_t now = MidiCurrentTimeStamp();
    for (int key = 0; key < static_cast<int>(held->strikes.size()); ++key)
      for (std::uint16_t n = held->strikes[key].exchange(0); n > 0; --n)
        offs.push_back(std::make_shared<MidiNoteOffCommand>(key % 128, 0, static_cast<std::uint8_t>(key / 128), now));
    // The keys are released as the device would have released them, through
    // the same path, so instrument, output, recorder and sounding list agree.
    qms_manage_global_input_device_source_commands(held->device, held->source, offs);
  }
}

void QMSMIDIEngine::qms_register_midi_events() {
  auto& center = base::NotificationCenter::defaultCenter();
  for (auto token : my_observers) center.removeObserver(token);
  my_observers.clear();
  std::weak_ptr<QMSMIDIEngine> weak = weak_from_this();
  auto observe = [&](const char* name, void (QMSMIDIEngine::*handler)(const base::Notification&)) {
    my_observers.push_back(center.addObserver(name, nullptr, [weak, handler](const base::Notification& n) {
      if (auto engine = weak.lock()) ((*engine).*handler)(n);
    }));
  };
  observe(MidiDeviceAdded, &QMSMIDIEngine::qms_midi_device_added);
  observe(MidiDeviceRemoved, &QMSMIDIEngine::qms_midi_device_removed);
  observe(MidiVirtualEndpointAdded, &QMSMIDIEngine::qms_virtual_endpoint_added);
  observe(MidiVirtualEndpointRemoved, &QMSMIDIEngine::qms_virtual_endpoint_removed);
}

namespace {
std::shared_ptr<MidiDevice> deviceOf(const base::Notification& n) {
  auto it = n.userInfo.find(MidiDeviceKey);
  if (it == n.userInfo.end()) return nullptr;
  const auto* device = std::any_cast<std::shared_ptr<MidiDevice>>(&it->second);
  return device ? *device : nullptr;
}
}  // namespace

void QMSMIDIEngine::qms_midi_device_added(const base::Notification& n) {
  qmi_manage_midi_device();
  qmi_raise(p_added_midi_devices, deviceOf(n));
}

void QMSMIDIEngine::qms_midi_device_removed(const base::Notification& n) {
  if (auto device = deviceOf(n)) qmi_release_held_keys(*device);
  qmi_manage_midi_device();
  qmi_raise(p_removed_midi_devices, deviceOf(n));
}

void QMSMIDIEngine::qms_virtual_endpoint_added(const base::Notification&) { qmi_manage_midi_device(); }
void QMSMIDIEngine::qms_virtual_endpoint_removed(const base::Notification&) { qmi_manage_midi_device(); }

void QMSMIDIEngine::qmi_raise(const char* key, std::any value) {
  if (auto center = context().global_center) center->wl_raise_event_key_value(this, key, std::move(value));
}

std::string QMSMIDIEngine::qmi_command_description(const MidiCommand& c) {
  auto name = [](int note) { return QMSChordController::qms_note_name_with_octave(note); };
  const std::string d1 = std::to_string(c.data1()), d2 = std::to_string(c.data2());
  switch (c.type()) {
    case MidiCommandType::NoteOff:
      return c.data2() > 0 ? "Note Off " + name(c.data1()) + " Vel " + d2 : "Note Off " + name(c.data1());
    case MidiCommandType::NoteOn: return "Note On " + name(c.data1()) + " Vel " + d2;
    case MidiCommandType::PolyphonicKeyPressure: return "Polyphonic " + name(c.data1()) + " Pressure " + d2;
    case MidiCommandType::ControlChange: return "Control Change " + d1 + " Value " + d2;
    case MidiCommandType::ProgramChange: return "Program Change " + d1;
    case MidiCommandType::ChannelPressure: return "Channel Pressure " + d1;
    case MidiCommandType::PitchWheel: return "Pitch Change " + std::to_string(c.data1() | (c.data2() << 7));
    case MidiCommandType::SystemExclusive:
      return "SysEx " + std::to_string(c.as<MidiSystemExclusiveCommand>()->systemExclusiveChannel());
    case MidiCommandType::SystemMessage: return "System Message";
  }
  return c.description();
}
