#pragma once
// The MIDI half of one audio/MIDI set-up. Made anew at every set-up (always
// through std::make_shared: its input handlers hold it weakly), it connects the
// sources of every device, passes input batches to its delegate on the MIDI
// receive thread, follows device changes, keeps the sounding notes, plays commands on
// the instrument's synthesizer or sends them to an external device, and feeds
// the session recorder.
//
// Main thread unless said otherwise. The scheduling operations and
// qms_notes_on may also be called from the MIDI receive thread and from the
// take player's queue; an output record handed in from there is one of a
// published snapshot (QMSMIDIRouting), never a record the main thread may
// still change.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/records/QMSMIDIDeviceInfo.h"
#include "platform/base/DispatchTimer.h"
#include "platform/base/NotificationCenter.h"
#include "platform/midikit/MidiCommand.h"
#include "platform/midikit/MidiDevice.h"
#include "platform/midikit/MidiDeviceManager.h"
#include "engine/QMSMIDISynthesizer.h"
#include "platform/midikit/MidiSynthesizer.h"

class WRLEventCenter;

class QMSMIDIEngineProtocol {
 public:
  virtual ~QMSMIDIEngineProtocol() = default;
  // A non-empty batch from a device source. MIDI receive thread (main thread
  // for the notes of a device that left with keys held); it must not block.
  virtual void qmp_manager_midi_global_input_source_commands(const std::shared_ptr<MidiDevice>& device,
                                                             const std::shared_ptr<MidiSourceEndpoint>& source,
                                                             const MidiCommandList& commands) = 0;
};

// The always-on session recorder as the engine uses it. The recorder itself is
// built with the recordings; until one is installed, nothing is recorded.
class QMSMIDIEngineRecorder {
 public:
  virtual ~QMSMIDIEngineRecorder() = default;
  // Starts once per run; later calls change nothing.
  virtual void tl_start_with_file(const std::string& path) = 0;
  // Any thread; called under the engine's note lock (what is recorded is what
  // was played, in order), so it must return soon and never call the engine.
  virtual void tl_record(const MidiCommandList& commands) = 0;
  virtual void tl_set_tempo(double bpm) = 0;
};

// What the engine needs of the application: the global event center and where
// this launch's session take goes. Set at start-up, before the first engine.
struct QMSMIDIEngineContext {
  std::shared_ptr<WRLEventCenter> global_center;
  std::string recordings_folder;
  std::int64_t session = 0;
};

class QMSMIDIEngine : public std::enable_shared_from_this<QMSMIDIEngine> {
 public:
  QMSMIDIEngine();
  ~QMSMIDIEngine();
  QMSMIDIEngine(const QMSMIDIEngine&) = delete;
  QMSMIDIEngine& operator=(const QMSMIDIEngine&) = delete;

  static void qms_set_context(QMSMIDIEngineContext context);
  static void qms_set_recorder(std::shared_ptr<QMSMIDIEngineRecorder> recorder);
  // The session recorder, or null while none is installed.
  static std::shared_ptr<QMSMIDIEngineRecorder> qms_recorder();
  // The display text of one command (the note log). Any thread but the render thread.
  static std::string qmi_command_description(const MidiCommand& command);

  // Always true.
  bool qms_midi_engine_initialize(const std::string& title);
  std::shared_ptr<QMSMIDIEngineProtocol> qmp_delegate() const { return qmp_delegate_.lock(); }
  void setQmp_delegate(const std::shared_ptr<QMSMIDIEngineProtocol>& delegate) { qmp_delegate_ = delegate; }

  void qms_midi_set_bpm(double bpm);
  // Drops the synthesizer: the engine still tracks and records, and plays nothing.
  void qms_midi_stop();
  // The unit the synthesizer plays (null: none); detached before it returns,
  // so the previous unit may then leave the graph. Main thread.
  void qms_midi_set_instrument_unit(std::shared_ptr<units::AudioUnit> unit);
  // The synthesizer the instrument unit plays through; null after qms_midi_stop.
  std::shared_ptr<MidiSynthesizer> qms_synth() const;

  // Any thread.
  void qms_midi_schedule_commands_to_synth(const MidiCommandList& commands);
  void qms_midi_schedule_commands_to_synth_record(const MidiCommandList& commands, bool record);
  void qms_midi_schedule_commands_device_info(const MidiCommandList& commands, const QMSMIDIDeviceInfo& info);
  void qms_midi_schedule_commands_device_info_record(const MidiCommandList& commands, const QMSMIDIDeviceInfo& info,
                                                     bool record);
  void qms_midi_schedule_commands_destination_channel(const MidiCommandList& commands,
                                                      const std::shared_ptr<MidiDestinationEndpoint>& destination,
                                                      std::uint8_t channel);
  // The first destination of the first entity of the record's bound device.
  static std::shared_ptr<MidiDestinationEndpoint> qms_destination(const QMSMIDIDeviceInfo& info);

  // Any thread.
  MidiCommandList qms_update_notes_on(const MidiCommandList& commands);
  void qms_forget_notes_on();
  MidiCommandList qms_notes_on() const;

  void qms_off_all_notes();
  // On each channel the output uses for this record: the all-sound-off and
  // all-notes-off controllers at once, then 128 note-offs, one channel's worth
  // per 128 ms so that a slow port's buffer never overflows. Output sent to
  // the device meanwhile drops the note-offs still to go.
  void qms_off_all_notes_for_device(const QMSMIDIDeviceInfo& info);

  std::vector<std::shared_ptr<MidiDevice>> qms_avaible_midi_device() const;
  void qmi_midi_global_input();
  void qmi_manage_midi_device();
  // MIDI receive thread, or the main thread.
  void qms_manage_global_input_device_source_commands(const std::shared_ptr<MidiDevice>& device,
                                                      const std::shared_ptr<MidiSourceEndpoint>& source,
                                                      const MidiCommandList& commands);
  void qms_register_midi_events();
  void qms_midi_device_added(const base::Notification& notification);
  void qms_midi_device_removed(const base::Notification& notification);
  void qms_virtual_endpoint_added(const base::Notification& notification);
  void qms_virtual_endpoint_removed(const base::Notification& notification);

  // Token groups of the last rescan (tests and diagnostics).
  std::size_t qms_connected_device_count() const { return my_midi_connected_device_token.size(); }

 private:
  // The keys one source holds down, counted on the receive thread without a
  // lock and read on the main thread when its device leaves.
  struct HeldKeys {
    std::shared_ptr<MidiDevice> device;  // main thread
    std::shared_ptr<MidiSourceEndpoint> source;
    std::array<std::atomic<std::uint16_t>, 16 * 128> strikes{};  // by channel * 128 + note
  };
  using HeldKeysBySource = std::vector<std::pair<midi::EndpointRef, std::shared_ptr<HeldKeys>>>;
  void qmi_send_on_output_channels(const MidiCommandList& commands, const QMSMIDIDeviceInfo& info,
                                   const std::shared_ptr<MidiDestinationEndpoint>& destination);
  static void qmi_track_held_keys(HeldKeys& held, const MidiCommandList& commands);
  void qmi_release_held_keys(const MidiDevice& device);
  void qmi_raise(const char* key, std::any value = {});
  MidiCommandList qmi_update_notes_on_locked(const MidiCommandList& commands);
  // Sends the next channel of the pending all-notes-off; true once none is left. Under the note lock.
  bool qmi_send_panic_step();

  double my_bpm = 0;
  std::weak_ptr<QMSMIDIEngineProtocol> qmp_delegate_;
  std::string my_title;
  mutable std::mutex my_synth_lock;
  std::shared_ptr<QMSMIDISynthesizer> my_synth;
  // One token group per device connected, with the device object it was made
  // for (the manager keeps that object while the device is online).
  struct Connected {
    std::shared_ptr<MidiDevice> device;
    MidiDeviceManager::TokenGroup tokens;
  };
  std::vector<Connected> my_midi_connected_device_token;
  MidiCommandList my_midi_notes_on;
  // Guards the sounding list and is held while a batch is handed on (to the
  // recorder, the synthesizer or the device), so that the list and what was
  // sent always agree.
  mutable std::mutex my_midi_notes_lock;
  // Keys each source holds down, by the source's unique id (the map: main
  // thread): a device unplugged while keys are held releases them.
  std::map<std::int32_t, std::shared_ptr<HeldKeys>> my_held_keys;
  std::vector<base::NotificationCenter::Token> my_observers;
  // The channels of an all-notes-off whose note-offs are still to go (under
  // the note lock), sent one per step by the timer (main thread).
  struct PanicTail {
    std::shared_ptr<MidiDestinationEndpoint> destination;
    std::vector<std::uint8_t> channels;
    std::size_t next = 0;
  };
  std::optional<PanicTail> my_panic_tail;
  std::unique_ptr<base::DispatchTimer> my_panic_timer;
};
