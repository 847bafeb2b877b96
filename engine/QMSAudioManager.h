#pragma once
// The one audio/MIDI coordinator of the run. It binds the document whose window
// last became key or main and builds for it a MIDI engine, a clock generator,
// the virtual MIDI destination "Tolvane" and an audio graph; it tears these
// down and builds them again when the bound document or a setting the graph
// depends on changes, and stops everything when a document closes. Every MIDI
// command the program plays passes through its routing path, which sends it to
// the hosted instrument or to the project's external MIDI output device.
//
// Threads: main thread, except where a declaration says otherwise. The routing
// entries of the virtual destination (MIDI receive thread) and of take
// playback (the player's queue) read only what the main thread publishes whole
// after each change (QMSAudioManagerRoute): never the bound document, the
// graph's slots or its units themselves.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/QMSAudioManagerDocument.h"
#include "engine/QMSMIDIEngine.h"
#include "engine/QMSMidiClockGenerator.h"
#include "engine/QMSSimpleAudioEngine.h"
#include "engine/TLTimelineNotes.h"
#include "engine/records/QMSMIDIRouting.h"
#include "engine/records/QMSScheduleCommands.h"
#include "engine/records/QMSSnapshot.h"
#include "platform/base/NotificationCenter.h"
#include "platform/midikit/MidiCommand.h"
#include "platform/midikit/MidiDevice.h"
#include "platform/midikit/MidiEndpoint.h"

namespace app {
class Document;
}
namespace audio {
class AudioServices;
}
namespace base {
class DispatchTimer;
class UserNotifications;
}
class QMSAudioDeviceManager;
class QMSAudioDeviceServices;
class QMSAudioManagerCatalogue;
class QMSAudioManagerQwerty;
class QMSChordModel;
class QMSProjectServices;
class QMSProjectInfoController;
class WRLEventCenter;

// What the routing path reads of the current set-up, off the main thread too.
// Published whole by the main thread after every binding, set-up and effect
// change; never changed once published. The last reference is always dropped
// on the main thread, so a reader never frees an engine, a unit or the
// virtual destination.
struct QMSAudioManagerRoute {
  std::shared_ptr<QMSMIDIEngine> engine;
  // The bound project and its center; null while unbound.
  std::shared_ptr<QMSProjectInfoController> project;
  std::shared_ptr<WRLEventCenter> center;
  // The toolkit device around the virtual destination of the last set-up.
  std::shared_ptr<MidiDevice> virtual_device;
  // The running effect units that take MIDI, in slot order. Only their
  // lock-free MIDI queue is used from the routing path.
  std::vector<std::shared_ptr<units::AudioUnit>> midi_effects;
};

// The preferences the routing path reads for every batch.
struct QMSAudioManagerPreferences {
  bool virtual_midi = true;
  std::int64_t velocity = 0;   // 0 keeps the played velocity
  std::int64_t transpose = 0;  // octaves
  // From the preference store (defaults without one). Any thread.
  static QMSAudioManagerPreferences qms_read();
};

class QMSAudioManager : public QMSMIDIEngineProtocol,
                        public QMSSimpleAudioEngineProtocol,
                        public std::enable_shared_from_this<QMSAudioManager> {
 public:
  // The run's coordinator, made on first use (thread-safe) and never released.
  static QMSAudioManager& shared();

  // `audio`: the audio layer the graphs play on (the run's when null).
  // Always through std::make_shared.
  explicit QMSAudioManager(std::shared_ptr<audio::AudioServices> audio = nullptr);
  ~QMSAudioManager() override;
  QMSAudioManager(const QMSAudioManager&) = delete;
  QMSAudioManager& operator=(const QMSAudioManager&) = delete;

  // --- Start-up, binding, set-up, reset, stop and close ------------------

  // Once, at start-up: device list, event and preference observations, the
  // computer keyboard, the unit catalogue's first scan. Nothing is bound yet.
  void InitializeAudioManager_buffer_frame_size(double sampleRate, std::uint32_t bufferFrames);

  // How a window's document becomes the document bound here; set by the
  // document system before the first window opens. Without it, or when it
  // answers null, a window changes nothing.
  using DocumentResolver = std::function<std::shared_ptr<QMSAudioManagerDocument>(app::Document*)>;
  void qms_set_document_resolver(DocumentResolver resolver);
  // The node a plug-in window shows (the window as an identity), or null.
  using PlugInWindowResolver = std::function<std::shared_ptr<QMSAudioNode>(const void* window)>;
  void qms_set_plugin_window_resolver(PlugInWindowResolver resolver) { my_plugin_window_resolver = std::move(resolver); }

  std::shared_ptr<QMSAudioManagerDocument> qms_current_document_controller() const;
  std::shared_ptr<WRLEventCenter> qms_current_notification_center() const;
  std::shared_ptr<QMSProjectInfoController> qms_current_project_info_controller() const;

  // A document is released (bound or not): its plug-in windows close, the
  // binding is dropped and everything stops; nothing is built again until a
  // window becomes key.
  void qms_closed_cocument_controller(QMSAudioManagerDocument* controller);
  // System window notifications (their object is an app::WindowInfo).
  void qms_windowDidBecomeKey(const base::Notification& notification);
  void qms_windowDidResignKey(const base::Notification& notification);

  // Binds the document; the plug-in windows of the one bound before close.
  void qms_generic_changed_document(const std::shared_ptr<QMSAudioManagerDocument>& document);
  // Asynchronously on the main queue: plug-in windows closed, stop, tear
  // down, set up. `completion` (may be empty) gets whether the set-up ran.
  // Any thread.
  void qms_generic_reset(std::function<void(bool)> completion = nullptr);
  void qms_generic_reset_internal(std::function<void(bool)> completion);
  void qms_generic_setup(std::function<void(bool)> completion);
  void qms_generic_stop();
  void qms_generic_midi_setup();
  void qms_generic_midi_clock();
  void qms_generic_midi_stop();
  void qms_midi_virtual_device();
  void qms_generic_audio_setup(std::function<void(bool)> completion);
  void qms_generic_audio_stop();
  // The run ends: the binding goes, take playback, MIDI and the graph stop,
  // the graph is torn down and the clock generator goes, so nothing renders
  // and no unit runs while the process exits. Nothing is bound or built again
  // afterwards. Main thread, with the loop still able to run or not.
  void qms_terminate();
  void qms_register_basic_events();
  void qms_register_current_documents_events();

  // Objects of the last set-up (tests, forwarders); null before it.
  std::shared_ptr<QMSMIDIEngine> qms_midi_engine() const { return my_midi_engine; }
  std::shared_ptr<QMSSimpleAudioEngine> qms_audio_engine() const { return my_audio_engine; }
  std::shared_ptr<MidiDevice> qms_virtual_device() const { return my_virtual_device; }
  std::shared_ptr<QMSMidiClockGenerator> qms_midi_clock_generator() const { return my_midi_clock_generator; }
  std::int32_t qms_code() const { return my_code; }
  double qms_sample_rate() const { return sample_rate; }
  std::uint32_t qms_buffer_frame_size() const { return buffer_frame_size; }
  // The application-wide device list (null before start-up), the unit
  // catalogue and what project controllers rebind against.
  const std::shared_ptr<QMSAudioDeviceManager>& qms_audio_device_manager() const { return my_audio_device_manager; }
  const std::shared_ptr<QMSAudioManagerCatalogue>& qms_catalogue() const { return my_catalogue; }
  std::shared_ptr<QMSProjectServices> qms_project_services();
  // The plug-in windows' show, close and release (a reset's: the window goes
  // with its unit), handed in by the window layer.
  using ShowWindow =
      std::function<void(const std::shared_ptr<QMSAudioNodeInfo>&, const std::shared_ptr<QMSProjectDocument>&)>;
  using CloseWindow = std::function<void(const std::shared_ptr<QMSAudioNodeInfo>&)>;
  void qms_set_window_operations(ShowWindow show, CloseWindow close, CloseWindow release);

  // --- Routing ----------------------------------------------------------

  // QMSMIDIEngineProtocol: a batch from a device source (kind 3). MIDI receive
  // thread: the views' events follow on the main queue.
  void qmp_manager_midi_global_input_source_commands(const std::shared_ptr<MidiDevice>& device,
                                                     const std::shared_ptr<MidiSourceEndpoint>& source,
                                                     const MidiCommandList& commands) override;
  // The virtual destination's input (kind 4). MIDI receive thread.
  void qms_manager_midi_virtual_global_input_source_commands(const std::shared_ptr<MidiDevice>& device,
                                                             const MidiEndpoint& source,
                                                             const MidiCommandList& commands);
  // Channel filter and MIDI effects for device and virtual input. Any thread.
  void qms_manager_midi_send_command_input_device_source(const MidiCommandList& commands,
                                                         const std::shared_ptr<MidiDevice>& device,
                                                         std::int64_t kind);
  // Input of the on-screen keyboard (kind 1) and the computer keyboard (2). Main thread.
  void qms_manager_midi_send_direct_commands_source(const MidiCommandList& commands, std::int64_t kind);
  // Mapping, permission, announcement and send. Any thread.
  void qms_manager_midi_send_direct_commands_device_source(const MidiCommandList& commands,
                                                           const std::shared_ptr<MidiDevice>& device,
                                                           std::int64_t kind);
  // Take playback (kind 5): no mapping, permission or effects, not recorded.
  // The player's queue.
  void qms_manager_midi_playback_commands(const MidiCommandList& commands);

  // Time stamps, velocity-0 note-ons, fixed velocity and transposition; the
  // same length and order. Any thread.
  MidiCommandList qms_manager_filter_midi_commands(const MidiCommandList& commands) const;
  static MidiCommandList qms_manager_filter_midi_commands_preferences(const MidiCommandList& commands,
                                                                      const QMSAudioManagerPreferences& preferences);
  // System-exclusive commands and non-system commands. Any thread.
  static MidiCommandList qms_filter_system_sys_ex_commands(const MidiCommandList& commands);
  // Not empty, and only note-offs or note-ons of velocity 0. Any thread.
  static bool qms_only_note_offs(const MidiCommandList& commands);

  // On the main queue: every note of the last set-up ends (on the external
  // device when the instrument is one), then "p_midi_scheduled_all_note_off"
  // on the global center. Any thread.
  void qms_manager_midi_off_all_notes();
  // The sounding note-ons (none without an engine); their chord, with two or more. Any thread.
  MidiCommandList qms_notes_on() const;
  std::shared_ptr<const QMSChordModel> qms_current_chord() const;

  // Every destination (source) endpoint of the present devices, in device,
  // entity and endpoint order; the first with that identity text, or null.
  std::vector<std::shared_ptr<MidiDestinationEndpoint>> qms_manager_avaible_midi_device_output() const;
  std::vector<std::shared_ptr<MidiSourceEndpoint>> qms_manager_avaible_midi_device_input() const;
  std::shared_ptr<MidiEndpoint> qms_midi_endpoint_for_guid_input(const std::string& guid, bool input) const;

  // What the routing path reads now. Any thread but the render thread.
  std::shared_ptr<const QMSAudioManagerRoute> qms_route() const { return my_route.read(); }

  // --- Reactions, panic and the views' requests --------------------------

  void qms_manager_panic();
  // A real-time thread ran too long without a pause and was put back to normal
  // scheduling (RealtimeOverrun.h): the user hears of it once per run. Main thread.
  void qms_manager_realtime_overrun(const std::string& role);
  // QMSSimpleAudioEngineProtocol: a parameter of a listened unit changed, so
  // the bound document is edited. Main thread.
  void qmp_changed_audiounit_parameter() override;

  std::shared_ptr<QMSAudioNode> qms_manager_instrument() const;
  std::shared_ptr<QMSAudioNode> qms_manager_effect(std::size_t index) const;
  // The graph's output node (the Audio pane's readouts); none until a graph has started.
  std::shared_ptr<QMSAudioOutputNode> qms_manager_output() const;
  // No input node is ever made.
  std::shared_ptr<QMSAudioNode> qms_manager_input() const { return nullptr; }
  std::shared_ptr<units::MixerUnit> qms_manager_mixer() const;
  std::shared_ptr<QMSAudioMixerNode> qms_manager_mixer_output() const;
  std::shared_ptr<QMSAudioMixerNode> qms_manager_mixer_input() const;
  // The node arrives on the engine queue (at once and null without a graph).
  void qms_manager_create_audio_node_block(std::shared_ptr<const QMSAudioComponent> component,
                                           std::function<void(std::shared_ptr<QMSAudioNode>)> done);
  bool qms_manager_update_instrument(const std::shared_ptr<QMSAudioNodeInfo>& slot);
  bool qms_manager_update_effects(const std::vector<std::shared_ptr<QMSAudioNodeInfo>>& slots);
  void qms_manager_change_volume_input(double volume);
  void qms_manager_change_volume_output(double volume);
  std::optional<double> qms_manager_volume_input() const;
  std::optional<double> qms_manager_volume_output() const;
  bool qms_manager_volume_input_is_mute() const;
  bool qms_manager_volume_output_is_mute() const;
  void qms_manager_mute_input(bool mute);
  void qms_manager_mute_output(bool mute);
  void qms_manager_set_tempo_bpm(double bpm);
  std::vector<std::shared_ptr<QMSAudioDeviceModel>> qms_avaiable_audio_hal_output_devices() const;
  std::vector<std::shared_ptr<QMSAudioDeviceModel>> qms_avaiable_audio_hal_input_devices() const;
  // The session recorder's take file (empty before it starts), its write
  // (returns once the take, with everything played so far, is on disk), and
  // the notes of its take.
  std::string qms_recording_url() const;
  void qms_save_recording();
  TLTimelineNotes::Ptr qms_recorded_notes();

  void qms_manager_audio_devices_changed(const std::vector<std::shared_ptr<QMSAudioDeviceModel>>& removed,
                                         const std::vector<std::shared_ptr<QMSAudioDeviceModel>>& added);
  void qms_manager_midi_device_changed(const std::shared_ptr<MidiDevice>& device, bool added);
  void qms_manager_sample_rate_changed();
  void qms_manager_buffer_size_changed();
  // Nothing to do: the virtual destination's gate reads the preference anew for every batch.
  void qms_manager_virtual_midi_changed() {}
  void qms_manager_note_traspose_changed();
  // Where the device notifications go (the desktop's, unless given).
  void qms_set_user_notifications(std::shared_ptr<base::UserNotifications> notifications);
  // The running graph's output was lost for good: the user is told and the
  // set-up runs again, on the system default while the chosen device is gone.
  // Main thread.
  void qms_manager_output_failed(const std::shared_ptr<QMSSimpleAudioEngine>& engine, std::int32_t status);

 private:
  void qmi_publish_route();
  // Releases the plug-in windows of the project's instrument and effect slots.
  void qmi_close_plugin_windows(const std::shared_ptr<QMSProjectInfoController>& project);
  void qmi_remove_document_listeners();
  std::shared_ptr<QMSAudioManagerDocument> qmi_document_of(const base::Notification& notification) const;
  void qmi_raise_setup_events();
  void qmi_deliver_notification(const char* title, const std::string& deviceName);
  // The output's reactions: its name for the user, its failure hook, the
  // message of a graph that did not start.
  std::string qmi_output_name() const;
  // The set-up's output is lost: the user told (once however it was heard
  // of), the graph stopped, the set-ups that follow on the default. False
  // when this loss was told already.
  bool qmi_output_lost(const std::shared_ptr<QMSSimpleAudioEngine>& engine);
  void qmi_watch_output(const std::shared_ptr<QMSSimpleAudioEngine>& engine);
  void qmi_tell_cannot_start(const std::shared_ptr<QMSSimpleAudioEngine>& engine);
  // Logs the running output's under-runs at a bounded rate.
  void qmi_watch_underruns();
  // Steps that reach the take player, the metronome and the computer keyboard.
  void qmi_stop_take_playback();
  void qmi_release_take_notes();
  void qmi_set_metronome_bpm(double bpm);
  void qmi_install_computer_keyboard();
  // The send half of the path, for a batch already filtered and mapped.
  void qmi_send(const QMSAudioManagerRoute& route, const QMSMIDIRouting* routing, const MidiCommandList& commands,
                const std::shared_ptr<MidiDevice>& device, std::int64_t kind);
  // "p_midi_scheduled_input_command", and with `output` the output event, for a batch.
  void qmi_announce(const QMSAudioManagerRoute& route, const QMSScheduleCommands& batch, bool output);

  // Main thread, unless said otherwise.
  std::int32_t my_code = 0;
  bool my_terminated = false;
  double sample_rate = 44100;
  std::uint32_t buffer_frame_size = 128;
  std::shared_ptr<QMSAudioManagerDocument> my_current_document_controller;
  std::shared_ptr<QMSSimpleAudioEngine> my_audio_engine;
  std::shared_ptr<QMSMIDIEngine> my_midi_engine;
  std::shared_ptr<QMSAudioDeviceManager> my_audio_device_manager;
  // The computer keyboard: its sounding keys and its key monitor.
  std::shared_ptr<QMSAudioManagerQwerty> my_qwerty;
  std::shared_ptr<QMSMidiClockGenerator> my_midi_clock_generator;
  std::shared_ptr<MidiDevice> my_virtual_device;
  // Set when the output was lost, until the binding or the output choice
  // changes: set-ups play on the default while the chosen device is gone.
  bool my_output_falls_back = false;
  // The device of the output that was lost, until the device list has it
  // again (0: none): the set-ups after the loss play on the default even
  // while it still answers, as a sound server shutting down does for a moment.
  std::int64_t my_lost_output_device = 0;
  // The set-up whose lost output the user was told of: its output failing
  // and the device list dropping its device are one loss, told once.
  std::int32_t my_output_loss_told = 0;
  std::shared_ptr<base::DispatchTimer> my_underrun_watch;

  // Held while the binding changes.
  mutable std::mutex my_lock;
  std::shared_ptr<audio::AudioServices> my_audio_services;
  std::shared_ptr<QMSAudioManagerCatalogue> my_catalogue;
  std::shared_ptr<QMSAudioDeviceServices> my_services;
  DocumentResolver my_document_resolver;
  PlugInWindowResolver my_plugin_window_resolver;
  ShowWindow my_show_window;
  CloseWindow my_close_window;
  CloseWindow my_release_window;
  std::shared_ptr<base::UserNotifications> my_notifications;
  bool my_overrun_reported = false;
  std::vector<base::NotificationCenter::Token> my_observers;
  std::shared_ptr<int> my_global_listener = std::make_shared<int>(0);
  QMSSnapshot<QMSAudioManagerRoute> my_route;
};
