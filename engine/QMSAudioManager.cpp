// The coordinator's binding, set-up, reset, stop and close.
#include "engine/QMSAudioManager.h"

#include "engine/core/QMSConst.h"
#include "engine/core/QMSLogic.h"
#include "engine/core/QMSProjectInfoController.h"
#include "engine/QMSAudioDeviceManager.h"
#include "engine/QMSAudioDeviceServices.h"
#include "engine/QMSAudioManagerCatalogue.h"
#include "engine/QMSAudioManagerQwerty.h"
#include "engine/TLMetronome.h"
#include "engine/TLRecordingPlayer.h"
#include "platform/app/WindowEvents.h"
#include "platform/audio/AudioServices.h"
#include "platform/base/FreedMemory.h"
#include "platform/base/MainQueue.h"
#include "platform/base/RealtimeOverrun.h"
#include "platform/base/UserNotifications.h"
#include "platform/midikit/MidiVirtualDestination.h"
#include "wrenlow/WRLEventCenter.h"
#include "wrenlow/WRLLog.h"

namespace {
constexpr char kVirtualDestinationName[] = "Tolvane";
constexpr char kPlugInWindowClass[] = "QMSAudioUnitWindow";

// Routes may be dropped last by the MIDI receive thread or the player's queue;
// what they hold (engines, units, the virtual destination) goes on the main thread.
void releaseRouteOnMain(const QMSAudioManagerRoute* route) {
  if (base::MainQueue::isMainThread()) {
    delete route;
    return;
  }
  base::MainQueue::shared().async([route] { delete route; });
}

// Accepts a null document, so log lines and engine titles can be made while nothing is bound.
std::string nameOf(const std::shared_ptr<QMSAudioManagerDocument>& document) {
  return document ? document->qms_document_name() : std::string("(null)");
}
}  // namespace

QMSAudioManager& QMSAudioManager::shared() {
  // Never released: threads may reach it while the process exits.
  // The holder stays reachable, so the leak checker at exit does not count it.
  static auto* const holder = new std::shared_ptr<QMSAudioManager>(std::make_shared<QMSAudioManager>());
  return **holder;
}

// Services handed in here are kept; with none, the shared ones are fetched at initialization. No
// callbacks are made yet, because weak_from_this yields nothing until a shared_ptr owns the
// object.
QMSAudioManager::QMSAudioManager(std::shared_ptr<audio::AudioServices> audio) : my_audio_services(std::move(audio)) {}

QMSAudioManager::~QMSAudioManager() {
  for (auto token : my_observers) base::NotificationCenter::defaultCenter().removeObserver(token);
}

void QMSAudioManager::InitializeAudioManager_buffer_frame_size(double sampleRate, std::uint32_t bufferFrames) {
  // The device manager doubles as the mark that set-up has run, so a second call changes nothing,
  // not even the rate and buffer size stored by the first.
  if (my_audio_device_manager) return;
  sample_rate = sampleRate;
  buffer_frame_size = bufferFrames;
  auto& logic = QMSLogic::shared();
  QMSMIDIEngine::qms_set_context({logic.qms_notification_center(), logic.midi_path(), logic.session()});
  if (!my_audio_services) my_audio_services = audio::sharedServices();
  my_audio_device_manager = std::make_shared<QMSAudioDeviceManager>(my_audio_services, logic.qms_notification_center());
  my_audio_device_manager->qms_initialize_audio_devices();
  qms_register_basic_events();
  my_catalogue = QMSAudioManagerCatalogue::makeDefault(this);
  my_catalogue->qms_schedule_components_cache();
  my_services = std::make_shared<QMSAudioDeviceServices>(my_audio_device_manager, my_catalogue);
  // The callbacks below hold the manager weakly. It owns my_services, so a strong capture there
  // would form a cycle and neither would be released.
  std::weak_ptr<QMSAudioManager> weak = weak_from_this();
  // The engine is looked up at each call rather than captured, because every audio set-up replaces
  // my_audio_engine.
  my_services->setEngineSource([weak] {
    auto self = weak.lock();
    return self ? self->my_audio_engine : nullptr;
  });
  my_services->setEndpointLookup([weak](const std::string& guid, bool input) {
    auto self = weak.lock();
    return self ? self->qms_midi_endpoint_for_guid_input(guid, input) : nullptr;
  });
  base::setRealtimeOverrunHandler([weak](const std::string& role) {
    if (auto self = weak.lock()) self->qms_manager_realtime_overrun(role);
  });
  // The window functions are read when a window is asked for, so qms_set_window_operations may be
  // called before or after initialization. Until then the requests do nothing.
  my_services->setWindowOperations(
      [weak](const auto& slot, const auto& document) {
        if (auto self = weak.lock(); self && self->my_show_window) self->my_show_window(slot, document);
      },
      [weak](const auto& slot) {
        if (auto self = weak.lock(); self && self->my_close_window) self->my_close_window(slot);
      });
}

std::shared_ptr<QMSProjectServices> QMSAudioManager::qms_project_services() { return my_services; }

// Show and close are reached through the project services, while release is what
// qmi_close_plugin_windows calls. Without a release function that method returns at once and the
// plug-in windows stay as they are.
void QMSAudioManager::qms_set_window_operations(ShowWindow show, CloseWindow close, CloseWindow release) {
  my_show_window = std::move(show);
  my_close_window = std::move(close);
  my_release_window = std::move(release);
}

void QMSAudioManager::qms_set_document_resolver(DocumentResolver resolver) { my_document_resolver = std::move(resolver); }

std::shared_ptr<QMSAudioManagerDocument> QMSAudioManager::qms_current_document_controller() const {
  return my_current_document_controller;
}

std::shared_ptr<WRLEventCenter> QMSAudioManager::qms_current_notification_center() const {
  return my_current_document_controller ? my_current_document_controller->qms_notification_center() : nullptr;
}

std::shared_ptr<QMSProjectInfoController> QMSAudioManager::qms_current_project_info_controller() const {
  return my_current_document_controller ? my_current_document_controller->qms_project_info_controller() : nullptr;
}

void QMSAudioManager::qms_register_basic_events() {
  auto& center = base::NotificationCenter::defaultCenter();
  std::weak_ptr<QMSAudioManager> weak = weak_from_this();
  // Handlers registered this way are delivered on the main queue and skipped once the manager is
  // gone. The tokens are kept so that the destructor can remove the observers.
  auto observe = [&](const char* name, std::function<void(QMSAudioManager&, const base::Notification&)> handler) {
    my_observers.push_back(center.addObserver(name, &base::MainQueue::shared(), [weak, handler](const base::Notification& n) {
      if (auto self = weak.lock()) handler(*self, n);
    }));
  };
  observe(app::kWindowDidBecomeKeyNotification, [](QMSAudioManager& m, const auto& n) { m.qms_windowDidBecomeKey(n); });
  // Becoming main is handled like becoming key. A window that does both causes no second reset,
  // because the handler ignores a document that is already bound.
  observe(app::kWindowDidBecomeMainNotification, [](QMSAudioManager& m, const auto& n) { m.qms_windowDidBecomeKey(n); });
  observe(app::kWindowDidResignKeyNotification, [](QMSAudioManager& m, const auto& n) { m.qms_windowDidResignKey(n); });

  if (auto global = QMSLogic::shared().qms_notification_center()) {
    global->wl_listen_event_key_block(shared_from_this(), p_changed_audio_devices, [weak](const WRLEvent& e) {
      // The bag belongs to the event, so both lists are copied out before the hop to the main
      // queue. A key that is absent from the changes becomes an empty list.
      const auto* changes = e.wl_bag_as<QMSAudioDeviceChanges>();
      if (!changes) return;
      auto removed = changes->count(k_audio_device_removed) ? changes->at(k_audio_device_removed) : QMSAudioDeviceList{};
      auto added = changes->count(k_audio_device_added) ? changes->at(k_audio_device_added) : QMSAudioDeviceList{};
      base::MainQueue::shared().async([weak, removed = std::move(removed), added = std::move(added)] {
        if (auto self = weak.lock()) self->qms_manager_audio_devices_changed(removed, added);
      });
    });
    global->wl_listen_events_keys_block(
        shared_from_this(), {p_removed_midi_devices, p_added_midi_devices}, [weak](const WRLEvent& e) {
          const auto* device = e.wl_bag_as<std::shared_ptr<MidiDevice>>();
          if (!device || !*device) return;
          // One listener serves both keys, so the direction is read from the event now and travels
          // with the device to the main queue.
          const bool added = e.key() == p_added_midi_devices;
          base::MainQueue::shared().async([weak, device = *device, added] {
            if (auto self = weak.lock()) self->qms_manager_midi_device_changed(device, added);
          });
        });
  }
  // The store posts on the setting thread; each reaction hops to the main queue.
  observe(PREF_SAMPLE_RATE, [](QMSAudioManager& m, const auto&) { m.qms_manager_sample_rate_changed(); });
  observe(PREF_BUFFER_SIZE, [](QMSAudioManager& m, const auto&) { m.qms_manager_buffer_size_changed(); });
  observe(PREF_VIRTUAL_MIDI, [](QMSAudioManager& m, const auto&) { m.qms_manager_virtual_midi_changed(); });
  observe(PREF_NOTE_TRANSPOSE, [](QMSAudioManager& m, const auto&) { m.qms_manager_note_traspose_changed(); });
  qmi_install_computer_keyboard();
}

std::shared_ptr<QMSAudioManagerDocument> QMSAudioManager::qmi_document_of(const base::Notification& n) const {
  // The pointer form of any_cast yields null for another type instead of throwing, so a
  // notification without window information ends as no document.
  const auto* info = std::any_cast<app::WindowInfo>(&n.object);
  if (!info || !info->document || !my_document_resolver) return nullptr;
  return my_document_resolver(info->document);
}

void QMSAudioManager::qms_windowDidBecomeKey(const base::Notification& notification) {
  const auto* info = std::any_cast<app::WindowInfo>(&notification.object);
  // A plug-in window only switches the listening to its unit's parameters;
  // it never changes the binding.
  if (info && info->windowClass == kPlugInWindowClass) {
    // With no resolver set, or no unit behind the window, the listening stays as it was. The
    // return below applies in either case, so a plug-in window never reaches the document
    // handling.
    if (auto node = my_plugin_window_resolver ? my_plugin_window_resolver(info->window) : nullptr)
      if (my_audio_engine) my_audio_engine->qms_listen_parameters(node);
    return;
  }
  auto document = qmi_document_of(notification);
  // A window without a document leaves the present binding alone, and returning to the bound
  // document does not rebuild its graph or interrupt the sound.
  if (!document || document == my_current_document_controller) return;
  WRLLog::shared().Log_varlog(4, "windowDidBecomeKey %s - %s", nameOf(my_current_document_controller).c_str(),
                              nameOf(document).c_str());
  qms_generic_changed_document(document);
}

void QMSAudioManager::qms_windowDidResignKey(const base::Notification& notification) {
  const auto* info = std::any_cast<app::WindowInfo>(&notification.object);
  // A document window that loses key status changes nothing, so its project stays bound and goes
  // on playing in the background.
  if (!info || info->windowClass != kPlugInWindowClass) return;
  if (auto node = my_plugin_window_resolver ? my_plugin_window_resolver(info->window) : nullptr)
    if (my_audio_engine) my_audio_engine->qms_remove_listen_parameters(node);
}

void QMSAudioManager::qmi_remove_document_listeners() {
  // The center is found through the bound document, so this has to run before
  // my_current_document_controller is replaced or cleared. Afterwards the old center could no
  // longer be reached and would keep its registrations.
  if (auto center = qms_current_notification_center()) center->wl_remove_listener(this);
}

void QMSAudioManager::qms_generic_changed_document(const std::shared_ptr<QMSAudioManagerDocument>& document) {
  if (my_terminated) return;
  // The units of the document left behind go with the graph at the reset, so
  // its plug-in windows go now, before that graph is torn down.
  if (my_current_document_controller && my_current_document_controller != document)
    qmi_close_plugin_windows(my_current_document_controller->qms_project_info_controller());
  {
    std::lock_guard lock(my_lock);
    WRLLog::shared().Log_varlog(4, "qms_generic_changed_document %s", nameOf(document).c_str());
    qmi_remove_document_listeners();
    my_current_document_controller = document;
    // The fallback belonged to the former document's output. It is cleared before the reset, whose
    // audio set-up reads both values.
    my_output_falls_back = false;
    my_lost_output_device = 0;
  }
  // Device batches are gated by the new project from now on.
  qmi_publish_route();
  std::weak_ptr<QMSAudioManager> weak = weak_from_this();
  // The events are registered whether or not the set-up succeeded. After a failure, choosing
  // another output can therefore still start a new reset.
  qms_generic_reset([weak](bool) {
    if (auto self = weak.lock()) self->qms_register_current_documents_events();
  });
}

void QMSAudioManager::qms_generic_reset(std::function<void(bool)> completion) {
  std::weak_ptr<QMSAudioManager> weak = weak_from_this();
  // The work is posted even when the caller is already on the main thread, so nothing has stopped
  // when this returns. If the manager is gone by then, the completion is not called.
  base::MainQueue::shared().async([weak, completion = std::move(completion)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    // The release functions need the project's units, so the windows close before the graph that
    // holds those units is cleaned.
    self->qmi_close_plugin_windows(self->qms_current_project_info_controller());
    self->qms_generic_reset_internal(std::move(completion));
  });
}

void QMSAudioManager::qmi_close_plugin_windows(const std::shared_ptr<QMSProjectInfoController>& project) {
  if (!project || !my_release_window) return;
  if (auto instrument = project->qms_instrument()) my_release_window(instrument);
  for (const auto& effect : project->qms_effects())
    if (effect) my_release_window(effect);
}

void QMSAudioManager::qms_generic_reset_internal(std::function<void(bool)> completion) {
  // The order matters: players and notes stop while their engines still exist, then the old graph
  // is cleaned, and only then does the set-up replace the engines.
  qms_generic_stop();
  if (my_audio_engine) my_audio_engine->qms_clean_graph();
  std::weak_ptr<QMSAudioManager> weak = weak_from_this();
  qms_generic_setup([weak, completion = std::move(completion)](bool ok) {
    auto self = weak.lock();
    // The set-up events go out before the caller's completion runs, and only for a build that
    // started. A failed or overtaken one reaches the completion with false and raises nothing.
    if (ok && self) {
      self->qmi_raise_setup_events();
      if (self->my_audio_engine) WRLLog::shared().Log_varlog(5, "%s", self->my_audio_engine->qms_print_graph().c_str());
    }
    if (completion) completion(ok);
  });
}

void QMSAudioManager::qmi_raise_setup_events() {
  if (auto center = qms_current_notification_center()) {
    center->wl_raise_event_key_value(this, p_doc_become_main);
    center->wl_raise_event_key_value(this, p_audio_engine_initialized);
  }
  if (auto global = QMSLogic::shared().qms_notification_center())
    global->wl_raise_event_key_value(this, p_audio_engine_initialized);
}

void QMSAudioManager::qms_generic_setup(std::function<void(bool)> completion) {
  // A reset may have been posted before the document closed or the manager ended, so this is
  // checked again here. The completion still runs, with false, before the method returns.
  if (my_terminated || !my_current_document_controller || !qms_current_project_info_controller()) {
    if (completion) completion(false);
    return;
  }
  // MIDI comes first because the audio completion below hands the loaded instrument unit to
  // my_midi_engine. In the other order it could reach the engine of the previous set-up.
  qms_generic_midi_setup();
  std::weak_ptr<QMSAudioManager> weak = weak_from_this();
  qms_generic_audio_setup([weak, completion = std::move(completion)](bool ok) {
    auto self = weak.lock();
    if (ok && self && self->my_audio_engine && self->my_midi_engine)
      if (auto unit = self->my_audio_engine->qms_unit(self->my_audio_engine->qms_instrument()))
        self->my_midi_engine->qms_midi_set_instrument_unit(std::move(unit));
    // What the set-up (and the launch before it) allocated for a while goes
    // back to the system.
    base::returnFreedMemory();
    if (completion) completion(ok);
  });
}

// The new engine is fully prepared before it takes the old one's place in my_midi_engine. Without
// a project the tempo is 120, the same default the clock generator uses.
void QMSAudioManager::qms_generic_midi_setup() {
  auto project = qms_current_project_info_controller();
  const float bpm = project ? static_cast<float>(project->qms_tempo_bpm()) : 120.0f;
  auto engine = std::make_shared<QMSMIDIEngine>();
  engine->setQmp_delegate(shared_from_this());
  engine->qms_midi_engine_initialize(nameOf(my_current_document_controller));
  engine->qms_midi_set_bpm(bpm);
  my_midi_engine = std::move(engine);
  qmi_set_metronome_bpm(bpm);
  qms_generic_midi_clock();
  qms_midi_virtual_device();
}

void QMSAudioManager::qms_generic_midi_clock() {
  auto project = qms_current_project_info_controller();
  // The previous generator goes first, which stops its senders, so no two ever send at once.
  my_midi_clock_generator.reset();
  my_midi_clock_generator = QMSMidiClockGenerator::init_bpm(project ? static_cast<float>(project->qms_tempo_bpm()) : 120.0f);
  my_midi_clock_generator->qms_restart();
}

void QMSAudioManager::qms_midi_virtual_device() {
  // The previous destination is withdrawn before the new one appears, so other
  // programs never see two of them.
  my_virtual_device.reset();
  // The route published last still holds the old device, so resetting the member alone would keep
  // the old destination alive. This publish drops that reference before the new one is created.
  qmi_publish_route();
  std::weak_ptr<QMSAudioManager> weak = weak_from_this();
  std::string error;
  auto destination = MidiVirtualDestination::create(
      kVirtualDestinationName,
      [weak](MidiVirtualDestination& endpoint, const MidiCommandList& commands) {
        auto self = weak.lock();
        if (!self) return;
        // The device is taken from the published route and not from my_virtual_device, which the
        // main thread may be replacing. It can be null if commands arrive before the publish at
        // the end of this method.
        auto route = self->qms_route();
        self->qms_manager_midi_virtual_global_input_source_commands(route ? route->virtual_device : nullptr, endpoint,
                                                                    commands);
      },
      &error);
  if (!destination) {
    // Failing to create the destination is only logged. The set-up goes on without a virtual
    // device, and the publish below carries a null one.
    WRLLog::shared().Log_varlog(2, "qms_midi_virtual_device %s", error.c_str());
  } else {
    my_virtual_device = MidiDevice::deviceWithVirtualEndpoints({destination});
  }
  qmi_publish_route();
}

void QMSAudioManager::qms_generic_audio_setup(std::function<void(bool)> completion) {
  // The project is used below without a null check; qms_generic_setup has made sure there is one.
  auto project = qms_current_project_info_controller();
  auto engine = std::make_shared<QMSSimpleAudioEngine>(my_audio_services);
  my_audio_engine = engine;
  // Each build takes the next number, and closing the bound document or terminating also advances
  // it. If build 5 is running when a reset starts build 6, 5 no longer equals my_code when it
  // lands, and it is dropped.
  const std::int32_t code = ++my_code;
  std::weak_ptr<QMSAudioManager> weak = weak_from_this();
  // The engine stores callbacks that refer back to it, so they hold it weakly; a strong capture
  // would make it keep itself alive.
  std::weak_ptr<QMSSimpleAudioEngine> weakEngine = engine;
  // Whatever plays the old instrument lets go of it before it leaves the graph
  // (a swap, also to None or to a MIDI output, and the tear-down).
  engine->qms_set_instrument_will_change([weak, weakEngine] {
    auto self = weak.lock();
    // Only the current engine may take the instrument away. Without the comparison, the late
    // tear-down of an old graph could clear the unit just given to the new MIDI engine.
    if (self && self->my_midi_engine && self->my_audio_engine == weakEngine.lock())
      self->my_midi_engine->qms_midi_set_instrument_unit(nullptr);
  });
  QMSSimpleAudioEngineInfo info;
  info.qms_code = code;
  info.qms_sample_rate = sample_rate;
  info.qms_buffer_frame_size = buffer_frame_size;
  info.qms_title = nameOf(my_current_document_controller);
  info.qms_tempo_bpm = static_cast<float>(project->qms_tempo_bpm());
  info.qms_input_node = project->qms_audio_input_hal();
  info.qms_output_node = project->qms_audio_output_hal();
  info.qms_instrument_node = project->qms_instrument();
  info.qms_effects_nodes = project->qms_effects();
  info.qms_output_falls_back_to_default = my_output_falls_back;
  // The lost device is passed on only while the fallback is in force, so an id left from earlier
  // cannot affect a normal build.
  if (my_output_falls_back) info.qms_output_lost_device = my_lost_output_device;
  qmi_watch_output(engine);
  engine->qms_audio_engine_initialize_block(info, [weak, weakEngine, code, completion = std::move(completion)](
                                                      bool ok, std::int32_t) mutable {
    // The build may report from another thread. Hopping to the main queue puts the checks against
    // my_code and my_audio_engine on the thread where resets change them.
    base::MainQueue::shared().async([weak, weakEngine, code, ok, completion = std::move(completion)] {
      auto self = weak.lock();
      auto engine = weakEngine.lock();
      if (!self) return;
      // A build that a later reset or a close overtook never starts: its graph
      // is not the current one, or no document wants it any more.
      if (!engine || code != self->my_code || engine != self->my_audio_engine) {
        WRLLog::shared().Log_varlog(4, "qms_generic_audio_setup build %d overtaken by %d", code, self->my_code);
        if (completion) completion(false);
        return;
      }
      auto project = self->qms_current_project_info_controller();
      if (!project) {
        if (completion) completion(false);
        return;
      }
      // The project keeps what the build left out (another machine may have it).
      if (engine->qms_instrument_left_out()) project->qms_show_error("Cannot load Audio Instrument Unit");
      // What was left out is reported before the start is attempted, so the user hears about a
      // missing unit even when the graph then fails to start.
      if (engine->qms_effects_left_out() > 0) project->qms_show_error("Cannot load Audio Effect Unit");
      engine->qms_set_delegate(self);
      // The tests run in order and stop at the first failure: a failed build is not started, and
      // listening begins only on a graph that is running.
      if (!ok || !engine->qms_start_graph() || !engine->qms_start_listen()) {
        // Silence the user has not asked for is never left unexplained.
        self->qmi_tell_cannot_start(engine);
        if (completion) completion(false);
        return;
      }
      self->qmi_watch_underruns();
      self->qms_manager_change_volume_input(project->qms_volume_in());
      self->qms_manager_change_volume_output(project->qms_volume_out());
      self->qms_manager_mute_input(project->qms_mute_volume_in());
      self->qms_manager_mute_output(project->qms_mute_volume_out());
      // Published last because the route lists MIDI effects only while the engine runs. The routes
      // published during the MIDI set-up were made before this engine started and hold none of its
      // effects.
      self->qmi_publish_route();
      if (completion) completion(true);
    });
  });
}

void QMSAudioManager::qms_generic_stop() {
  // The sources stop before the audio: first the take player, then the MIDI engine, and the graph
  // last, so neither is still feeding the graph when it stops.
  qmi_stop_take_playback();
  qms_generic_midi_stop();
  qms_generic_audio_stop();
}

void QMSAudioManager::qms_generic_midi_stop() {
  if (my_midi_engine) my_midi_engine->qms_midi_stop();
}

void QMSAudioManager::qms_generic_audio_stop() {
  if (my_audio_engine && my_audio_engine->qms_is_running()) my_audio_engine->qms_stop_graph();
}

void QMSAudioManager::qms_terminate() {
  // Once the flag is set, documents can no longer be bound and set-ups are refused. A reset that
  // was already queued still stops and cleans, but builds nothing.
  if (my_terminated) return;
  WRLLog::shared().Log_varlog(4, "qms_terminate %s", nameOf(my_current_document_controller).c_str());
  // The project is found through the binding, so its plug-in windows must go before the document
  // is released below.
  qmi_close_plugin_windows(qms_current_project_info_controller());
  {
    std::lock_guard lock(my_lock);
    my_terminated = true;
    qmi_remove_document_listeners();
    my_current_document_controller.reset();
    // A build still running never starts once it lands.
    ++my_code;
  }
  // Device input finds no project from now on.
  qmi_publish_route();
  // Called directly and not posted, so that the graph has already been stopped and cleaned when
  // this returns.
  qms_generic_stop();
  // Waits for the engine queue and for the render thread to leave the graph.
  if (my_audio_engine) my_audio_engine->qms_clean_graph();
  // Its senders stop with it.
  my_midi_clock_generator.reset();
}

void QMSAudioManager::qms_register_current_documents_events() {
  auto center = qms_current_notification_center();
  if (!center) return;
  // Registering again (a failed set-up's completion, a rebinding of the same
  // document) replaces the earlier registrations: each event arrives once.
  center->wl_remove_listener(this);
  std::weak_ptr<QMSAudioManager> weak = weak_from_this();
  auto self = shared_from_this();
  // Wraps a reaction so that it runs on the main queue whatever thread raised the event. It looks
  // the manager up again there, since the manager may have gone while the work waited.
  auto onMain = [weak](std::function<void(QMSAudioManager&)> work) {
    return [weak, work = std::move(work)](const WRLEvent&) {
      base::MainQueue::shared().async([weak, work] {
        if (auto self = weak.lock()) work(*self);
      });
    };
  };
  center->wl_listen_events_keys_block(self, {p_changed_input_configuration, p_changed_midi_input_configuration},
                                      onMain([](QMSAudioManager& m) { m.qms_manager_midi_off_all_notes(); }));
  center->wl_listen_events_keys_block(self, {p_changed_audio_output_configuration, p_changed_audio_input_configuration},
                                      [weak](const WRLEvent& e) {
                                        auto self = weak.lock();
                                        if (!self) return;
                                        // A new choice is played as chosen, with no fallback.
                                        if (e.key() == p_changed_audio_output_configuration)
                                          base::MainQueue::shared().async([weak] {
                                            // This is posted ahead of the reset's own work, so the
                                            // fallback is cleared before the audio set-up reads
                                            // it. A changed input skips this step and keeps a
                                            // fallback that is in force.
                                            if (auto self = weak.lock()) {
                                              self->my_output_falls_back = false;
                                              self->my_lost_output_device = 0;
                                            }
                                          });
                                        self->qms_generic_reset();
                                      });
  center->wl_listen_event_key_block(self, p_changed_audio_instrument, onMain([](QMSAudioManager& m) {
                                      // Held notes, played live or by a take, are released while
                                      // the old instrument is still in the graph; after the swap
                                      // their note-offs would go to a different unit. The project
                                      // is read when this runs, so several quick changes all end
                                      // at the latest choice.
                                      m.qms_manager_midi_off_all_notes();
                                      m.qmi_release_take_notes();
                                      if (auto project = m.qms_current_project_info_controller())
                                        m.qms_manager_update_instrument(project->qms_instrument());
                                    }));
  center->wl_listen_event_key_block(self, p_changed_audio_effects, onMain([](QMSAudioManager& m) {
                                      // Notes go off before the effects change, as with the
                                      // instrument. The list is again taken from the project at
                                      // this moment and not from the event.
                                      m.qms_manager_midi_off_all_notes();
                                      if (auto project = m.qms_current_project_info_controller())
                                        m.qms_manager_update_effects(project->qms_effects());
                                    }));
}

// The pointer serves only for its project, its name and the comparison, and is not kept. A null
// controller counts as the bound document closing and drops the binding.
void QMSAudioManager::qms_closed_cocument_controller(QMSAudioManagerDocument* controller) {
  // A document's plug-in windows close with it, bound or not.
  if (controller) qmi_close_plugin_windows(controller->qms_project_info_controller());
  {
    std::lock_guard lock(my_lock);
    WRLLog::shared().Log_varlog(4, "qms_closed_cocument_controller %s",
                                controller ? controller->qms_document_name().c_str() : "(null)");
    // Another project closing (a window closed from its title bar need not
    // become key first) leaves the bound one playing: dropping the binding
    // would silence it until its window next became key.
    if (controller && my_current_document_controller && my_current_document_controller.get() != controller) return;
    // Removed now, so that binding the same document again registers its events once.
    qmi_remove_document_listeners();
    my_current_document_controller.reset();
    // A build still running for the document never starts once it lands.
    ++my_code;
  }
  qmi_publish_route();
  std::weak_ptr<QMSAudioManager> weak = weak_from_this();
  // The sound stops a moment later on the main queue. The graph itself stays until the next reset
  // or qms_terminate cleans it.
  base::MainQueue::shared().async([weak] {
    if (auto self = weak.lock()) self->qms_generic_stop();
  });
}

void QMSAudioManager::qmi_publish_route() {
  // Each publish builds a complete new route and swaps it in whole, so a reader on another thread
  // sees either the old set or the new one, never a mixture. Changing one of these members
  // therefore has no effect on readers until this is called again.
  auto* route = new QMSAudioManagerRoute;
  route->engine = my_midi_engine;
  route->project = qms_current_project_info_controller();
  // Without a project the center is left null too, so readers have nowhere to raise document
  // events after a close.
  route->center = route->project ? qms_current_notification_center() : nullptr;
  route->virtual_device = my_virtual_device;
  if (my_audio_engine && my_audio_engine->qms_is_running())
    for (std::size_t i = 0;; ++i) {
      // A null node marks the end of the effects. Those whose unit is absent or takes no MIDI are
      // skipped, so an audio-only effect followed by a MIDI one gives a list with just the second.
      auto node = my_audio_engine->qms_effect(i);
      if (!node) break;
      if (auto unit = my_audio_engine->qms_unit(node); unit && unit->acceptsMidi())
        route->midi_effects.push_back(std::move(unit));
    }
  // The custom deleter goes with the pointer, so whichever thread drops the last reference, the
  // route's contents are released on the main thread.
  my_route.publish(std::shared_ptr<const QMSAudioManagerRoute>(route, releaseRouteOnMain));
}

// The take player's steps.
void QMSAudioManager::qmi_stop_take_playback() { TLRecordingPlayer::shared()->tl_stop(); }
void QMSAudioManager::qmi_release_take_notes() { TLRecordingPlayer::shared()->tl_release_notes(); }

void QMSAudioManager::qmi_set_metronome_bpm(double bpm) { TLMetronome::shared().setBpm(bpm); }

void QMSAudioManager::qmi_install_computer_keyboard() {
  // The keyboard is made for this manager and held in my_qwerty, then told to listen. This is the
  // last step of registering the basic events.
  my_qwerty = QMSAudioManagerQwerty::qms_keyboard_for(shared_from_this());
  my_qwerty->qms_register_keydown_qwerty_listener();
}
