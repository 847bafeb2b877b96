/*
 * Builds an audio graph from an instrument, a chain of effects, a varispeed unit, three mixers
 * and, unless the settings ask for none, an output unit; then starts, stops and dismantles it. The
 * build runs on my_engine_queue from a copy of the settings, and starting and stopping are refused
 * until it has succeeded. Clean-up first drains that queue, then undoes the build in an order that
 * keeps renders and meters off units that are going away. The placed units, the instrument and the
 * effects are shared with other threads under my_lock.
 */
#include "engine/QMSSimpleAudioEngine.h"
#include "engine/QMSParameterWatch.h"

#include <condition_variable>

#include "engine/QMSAudioOutputNode.h"
#include "engine/QMSAudioUnitComponent.h"
#include "engine/QMSUnitInstance.h"
#include "engine/records/QMSAudioResult.h"
#include "platform/audio/AudioServices.h"
#include "platform/base/MainQueue.h"
#include "platform/units/BuiltInComponents.h"
#include "platform/units/VarispeedUnit.h"
#include "platform/units/lv2/Lv2AudioUnit.h"
#include "wrenlow/WRLLog.h"

namespace {
using units::Scope;
// The unit layer's component behind a node's: its own, or the installed one
// with the same identity text (a node read from a project file).
std::shared_ptr<const units::Component> unitComponent(const QMSAudioComponent* component) {
  if (!component) return nullptr;
  if (auto* own = dynamic_cast<const QMSAudioUnitComponent*>(component)) return own->unitComponent();
  return units::ComponentRegistry::shared().findIdentity(QMSAudioNode::QMS_GUID_COMPONENT_DESC(*component));
}
}  // namespace

// True means the status was an error: callers in this code give up or report failure on true.
bool QMSSimpleAudioEngine::logStatus(const std::string& message, std::int32_t status) {
  return QMSAudioResult::qms_printErrorMessage_withStatus(message, status);
}

QMSSimpleAudioEngine::QMSSimpleAudioEngine(std::shared_ptr<audio::AudioServices> services)
    : services_(std::move(services)) {}

QMSSimpleAudioEngine::~QMSSimpleAudioEngine() {
  // The graph stops before the render callbacks are removed, since both carry a raw pointer to
  // this engine.
  if (mGraph) mGraph->stop();
  qmi_remove_render_notifies();
}

// Each returns once no render is inside it.
void QMSSimpleAudioEngine::qmi_remove_render_notifies() {
  // There is no output mixer until a build has made one, so nothing can be registered yet.
  if (!my_mixer_output) return;
  my_mixer_output->removeRenderNotify(&QMSSimpleAudioEngine::tl_metronome_notify, this);
  my_mixer_output->removeRenderNotify(&QMSSimpleAudioEngine::qmi_transport_notify, this);
}

units::HostCallbacks QMSSimpleAudioEngine::qmi_host_callbacks() {
  return {this, &QMSSimpleAudioEngine::qmi_beat_and_tempo, &QMSSimpleAudioEngine::qmi_musical_time_location,
          &QMSSimpleAudioEngine::qmi_transport_state};
}

// The settings are copied on the caller's thread before the build is queued. `done` runs on the
// engine queue, not on the caller's thread, and gets the build's result together with my_code. The
// engine must be owned by a shared_ptr, as shared_from_this needs it.
void QMSSimpleAudioEngine::qms_audio_engine_initialize_block(const QMSSimpleAudioEngineInfo& info,
                                                             std::function<void(bool, std::int32_t)> done) {
  my_title = info.qms_title;
  my_tempo = info.qms_tempo_bpm;
  my_sample_rate = info.qms_sample_rate;
  my_buffer_frame_size = info.qms_buffer_frame_size;
  my_code = info.qms_code;
  my_simple_engine_info = info;
  WRLLog::shared().Log_varlog(4, "qms_audio_engine_initialize %s", my_title.c_str());
  // The task holds the engine: a clean-up waits for it, so it never builds a freed graph.
  my_engine_queue.async([self = shared_from_this(), done = std::move(done)] {
    const bool ok = self->qms_setup_graph_internal();
    if (done) done(ok, self->my_code);
  });
}

// A failure is logged under one message whatever the node: the text names
// the input mixer, but it stands for every node.
void QMSSimpleAudioEngine::qms_set_max_frame_per_slice_node(std::uint32_t frames, const QMSAudioNode& node) {
  logStatus("_my_mixer_input qms_set_max_frame_per_slice", node.qms_set_max_frame_per_slice(frames)->qms_status());
}

// A node without a unit, or with another kind of instance, gets no callbacks; that is not an
// error.
bool QMSSimpleAudioEngine::qmi_host_call_back(const QMSAudioNode& node) {
  if (auto instance = std::dynamic_pointer_cast<QMSUnitInstance>(node.qms_unit_instance()))
    instance->qms_unit()->setHostCallbacks(qmi_host_callbacks());
  return true;
}

// Gives a node the graph's rate in stereo, the slice limit and the host callbacks. Only a refused
// rate makes the result false; a refused slice limit is logged and no more. Callers run this
// before the unit is initialized.
bool QMSSimpleAudioEngine::qmi_prepare_node(const QMSAudioNode& node, const char* rateMessage) {
  const bool rate =
      !logStatus(rateMessage, node.qms_set_sample_rate_channels_num_input(my_sample_rate, 2, false)->qms_status());
  qms_set_max_frame_per_slice_node(kMaxFrames, node);
  qmi_host_call_back(node);
  return rate;
}

// The graph's own units, prepared as every node is.
bool QMSSimpleAudioEngine::qmi_prepare(const std::shared_ptr<units::AudioUnit>& unit, const char* rateMessage) {
  // A temporary node lets a bare unit take the same path as a project node. It lives for this call
  // only; the unit is held elsewhere.
  QMSAudioNode node;
  node.setQms_unit_instance(std::make_shared<QMSUnitInstance>(unit));
  return qmi_prepare_node(node, rateMessage);
}

// Makes a node's unit ready to run, or gives null. The node gets its unit early because
// qmi_prepare_node works through the node; on failure the unit is taken away again, so the node
// never keeps one that cannot start.
std::shared_ptr<units::AudioUnit> QMSSimpleAudioEngine::qmi_make_unit(const std::shared_ptr<QMSAudioNode>& node,
                                                                      const char* rateMessage) {
  auto unit = qmi_instantiate(node);
  if (!unit) return nullptr;
  node->setQms_unit_instance(std::make_shared<QMSUnitInstance>(unit));
  // Started before it joins: the graph never meets a unit that cannot run,
  // and no plug-in or sound font loads on the main thread.
  const bool prepared = qmi_prepare_node(*node, rateMessage);
  // A unit that refused the rate is not initialized at all.
  if (prepared && node->qms_initialize() == units::status::kNoErr) return unit;
  // Only an LV2 unit can tell why it failed; for other units the reason in the log stays empty.
  const auto* lv2 = dynamic_cast<const units::lv2::Lv2AudioUnit*>(unit.get());
  WRLLog::shared().Log_varlog(2, "*** qms_create_node %s error: the unit cannot start %s", node->qms_generic_name().c_str(),
                              lv2 ? lv2->failureReason().c_str() : "");
  node->setQms_unit_instance(nullptr);
  return nullptr;
}

std::shared_ptr<units::AudioUnit> QMSSimpleAudioEngine::qmi_instantiate(const std::shared_ptr<QMSAudioNode>& node) {
  auto component = unitComponent(node->qms_audio_component().get());
  if (!component) {
    // A project node whose component is not installed: the build leaves it out.
    WRLLog::shared().Log_varlog(2, "qms_create_node %s: component %s is not installed", node->qms_generic_name().c_str(),
                                node->qms_guid_comp_desc().c_str());
    return nullptr;
  }
  std::int32_t status = 0;
  std::string reason;
  std::unique_ptr<units::AudioUnit> unit;
  if (component->description().flags & units::kComponentFlagRequiresAsyncInstantiation) {
    // The wait is bounded: a unit that never answers fails the node, and its
    // late answer lands in state the waiter no longer needs.
    struct Wait {
      std::mutex mutex;
      std::condition_variable done;
      bool finished = false;
      std::unique_ptr<units::AudioUnit> unit;
      std::int32_t status = 0;
    };
    auto wait = std::make_shared<Wait>();
    component->instantiateAsync([wait](std::unique_ptr<units::AudioUnit> made, std::int32_t s) {
      std::lock_guard lock(wait->mutex);
      wait->unit = std::move(made);
      wait->status = s;
      wait->finished = true;
      wait->done.notify_all();
    });
    // Locked only after instantiateAsync has returned: a component that answers at once, on this
    // thread, can then take the mutex itself.
    std::unique_lock lock(wait->mutex);
    // The predicate catches an answer that came before the wait began and ignores spurious
    // wake-ups. False means the time ran out with no answer.
    if (!wait->done.wait_for(lock, my_async_timeout, [&] { return wait->finished; })) {
      logStatus("Cannot add v3 audiounit", units::status::kInstanceTimedOut);
      return nullptr;
    }
    unit = std::move(wait->unit);
    status = wait->status;
    // A unit that comes with an error status is dropped too. No unit with status 0 is logged as a
    // failed initialization, so the log never reports a failure under a success code.
    if (!unit || status) {
      logStatus("Cannot add v3 audiounit", status ? status : units::status::kFailedInitialization);
      return nullptr;
    }
  } else {
    unit = component->instantiate(&status, &reason);
  }
  // Only the synchronous path can get here without a unit. Status 0 is turned into -1 for the same
  // reason as above: the message must describe an error.
  if (!unit) {
    WRLLog::shared().Log_varlog(2, "*** qms_create_node %s error: %s %s", node->qms_generic_name().c_str(),
                                QMSAudioResult::qms_ErrorMessage(status ? status : -1).c_str(), reason.c_str());
    return nullptr;
  }
  return std::shared_ptr<units::AudioUnit>(std::move(unit));
}

// Adds a unit to the graph and records it in my_placed. A null unit gives false, so callers can
// pass the result of qmi_make_unit straight in. The graph's own units come with a null node.
bool QMSSimpleAudioEngine::qmi_add_unit(std::shared_ptr<units::AudioUnit> unit, std::shared_ptr<QMSAudioNode> node,
                                        units::Graph::NodeId* id) {
  if (!unit || !mGraph) return false;
  *id = mGraph->addNode(unit);
  if (node) node->setQms_unit_instance(std::make_shared<QMSUnitInstance>(unit));
  // The lock covers the list alone, which qms_unit may be reading from another thread.
  std::lock_guard lock(my_lock);
  my_placed.push_back({std::move(node), std::move(unit), *id});
  return true;
}

// Takes no lock itself: callers hold my_lock, and the pointer is good only while they do. The test
// for a null node keeps a null argument from matching the graph's own units, which are stored
// without one.
const QMSSimpleAudioEngine::Placed* QMSSimpleAudioEngine::qmi_placed(const std::shared_ptr<QMSAudioNode>& node) const {
  for (const auto& p : my_placed)
    if (p.node && p.node == node) return &p;
  return nullptr;
}

// Runs the build in a fixed order: the output first, because it can change the sample rate, then
// the units, their settings, the connections and last the initialization. An early return leaves a
// partial graph with my_initialized unset, so it can't be started, and qms_clean_graph takes it
// down.
bool QMSSimpleAudioEngine::qms_setup_graph_internal() {
  mGraph = std::make_unique<units::Graph>();
  if (!qmi_setup_output()) return false;
  auto varispeed = std::make_shared<units::VarispeedUnit>();
  qmi_add_unit(varispeed, nullptr, &my_varispeed_id);
  units::Graph::NodeId instrumentId = 0;
  std::vector<units::Graph::NodeId> effectIds;
  qmi_add_instrument_and_effects(&instrumentId, &effectIds);
  qmi_add_mixers();
  if (!qmi_setup_output_buffer()) return false;
  // Held until the build returns. The steps above take my_lock themselves and so must come before
  // this line; from here on readers such as qms_instrument wait for the build to end.
  std::lock_guard lock(my_lock);
  qmi_set_presets();
  if (!qmi_setup_mixers()) return false;
  // The result is not used: a varispeed that refuses the rate is logged and the build goes on.
  qmi_prepare(varispeed, "varispeed qms_setSampleRate");
  if (!qmi_connect(instrumentId, effectIds)) return false;
  if (logStatus("AUGraphInitialize", mGraph->initialize())) return false;
  qmi_add_render_notifies();
  if (!qmi_set_channel_map()) return false;
  my_initialized = true;
  return true;
}

bool QMSSimpleAudioEngine::qmi_setup_output() {
  const auto& info = my_simple_engine_info;
  const auto model = info.qms_output_node ? info.qms_output_node->qms_audio_device_model() : nullptr;
  // No output wanted: my_output and my_output_node stay null, and the later steps test for that
  // and skip their output work.
  if (model && model->qms_none()) return true;
  my_output_node = QMSAudioOutputNode::QMSAudioOutputDefault(services_ ? services_ : audio::sharedServices());
  my_output = my_output_node->qms_output_unit();
  if (!qmi_add_unit(my_output, nullptr, &my_output_id)) return false;
  // The device and its rate come first: every unit is made at the rate the graph runs at.
  const std::int64_t deviceId = model ? model->qms_device_id() : 0;
  // When the stored device is the one just lost, no device is set and the output unit keeps its
  // default. Any other non-zero id is tried, and a refusal ends the build unless the settings
  // allow the fallback.
  if (deviceId != 0 && deviceId == info.qms_output_lost_device) {
    WRLLog::shared().Log_varlog(2, "qms_audio_engine_initialize the lost output device gives way to the default device");
  } else if (deviceId != 0) {
    if (auto r = my_output_node->qms_set_device_id(static_cast<std::uint32_t>(deviceId)); r->qms_error()) {
      WRLLog::shared().Log_varlog(2, "qms_audio_engine_initialize output device id %s", r->qms_error()->message.c_str());
      if (!info.qms_output_falls_back_to_default) return false;
      WRLLog::shared().Log_varlog(2, "qms_audio_engine_initialize output falls back to the default device");
    }
  } else {
    WRLLog::shared().Log_varlog(2, "qms_audio_engine_initialize output_my_output device id zero");
  }
  auto rate = my_output_node->qms_set_sample_rate_channels_num_input(my_sample_rate, 2, false);
  if (logStatus("qms_audio_engine_initialize _my_output qms_setSampleRate", rate->qms_status())) return false;
  // The graph runs at the rate the device plays: one it does not take would
  // play out of tune, or not at all.
  const std::any object = rate->qms_object();
  // The pointer form of any_cast gives null when the result holds no double, and the rate then
  // stays as asked. If 48000 was asked and the device plays 44100, my_sample_rate becomes 44100
  // and the units prepared later get that rate.
  if (const auto* played = std::any_cast<double>(&object); played && *played != my_sample_rate.load()) {
    WRLLog::shared().Log_varlog(2, "qms_audio_engine_initialize the device does not take %.0f Hz: the graph runs at %.0f Hz",
                                my_sample_rate.load(), *played);
    my_sample_rate = *played;
  }
  return true;
}

// Leaves *instrumentId at the caller's 0 when there is no instrument or it can't start;
// qmi_connect reads 0 as none. Effects that fail close the gap: with slots A, B and C where B
// fails, my_effects holds A and C, qms_effect(1) is C and my_effects_left_out is 1.
void QMSSimpleAudioEngine::qmi_add_instrument_and_effects(units::Graph::NodeId* instrumentId,
                                                          std::vector<units::Graph::NodeId>* effectIds) {
  const auto& info = my_simple_engine_info;
  // A unit that is not installed or cannot start is left out (the coordinator
  // tells the user) and the rest plays.
  if (info.qms_instrument_node && info.qms_instrument_node->qms_audio_node()) {
    auto node = info.qms_instrument_node->qms_audio_node();
    if (qmi_add_unit(qmi_make_unit(node, "instrument qms_setSampleRate"), node, instrumentId)) {
      std::lock_guard lock(my_lock);  // the main thread reads it during the build
      my_instrument = node;
    } else {
      my_instrument_left_out = true;
    }
  }
  for (const auto& slot : info.qms_effects_nodes) {
    auto node = slot ? slot->qms_audio_node() : nullptr;
    // An empty slot is no failure and is not counted as left out.
    if (!node) continue;
    units::Graph::NodeId id = 0;
    if (!qmi_add_unit(qmi_make_unit(node, "node effect qms_setSampleRate"), node, &id)) {
      ++my_effects_left_out;
      continue;
    }
    std::lock_guard lock(my_lock);
    my_effects.push_back(node);
    effectIds->push_back(id);
  }
}

void QMSSimpleAudioEngine::qmi_add_mixers() {
  my_mixer = std::make_shared<units::MixerUnit>();
  my_mixer_output = std::make_shared<units::MixerUnit>();
  my_mixer_input = std::make_shared<units::MixerUnit>();
  qmi_add_unit(my_mixer, nullptr, &my_mixer_id);
  qmi_add_unit(my_mixer_output, nullptr, &my_mixer_output_id);
  qmi_add_unit(my_mixer_input, nullptr, &my_mixer_input_id);
  // These two mixers get nodes because metering is started and stopped through them; my_mixer is
  // not metered.
  my_mixer_output_node = std::make_shared<QMSAudioMixerNode>(my_mixer_output);
  my_mixer_input_node = std::make_shared<QMSAudioMixerNode>(my_mixer_input);
}

bool QMSSimpleAudioEngine::qmi_setup_output_buffer() {
  if (!my_output_node) return true;
  // A refused buffer size is only logged. The build fails here only if the output's info can't be
  // read back below.
  if (auto r = my_output_node->qms_set_buffersize(my_buffer_frame_size); r->qms_error())
    WRLLog::shared().Log_varlog(2, "qms_audio_engine_initialize _my_output qms_set_buffersize %s",
                                r->qms_error()->message.c_str());
  // The output unit does not pass through qmi_prepare, so it gets the common slice limit here.
  my_output->setMaximumFramesPerSlice(kMaxFrames);
  return !logStatus("qms_audio_engine_initialize _my_output qms_fill_info", my_output_node->qms_fill_info()->qms_status());
}

// Runs with my_lock held by the build, as qmi_placed needs. A preset that fails is logged and the
// unit stays in the graph.
void QMSSimpleAudioEngine::qmi_set_presets() {
  const auto& info = my_simple_engine_info;
  if (my_instrument)
    logStatus("qms_set_preset _my_instrument cannot set preset",
              my_instrument->qms_set_preset(info.qms_instrument_node->qms_audio_preset()));
  // Effects left out of the graph have no unit to take a preset; qmi_placed filters them out.
  for (const auto& slot : info.qms_effects_nodes)
    if (slot && slot->qms_audio_node() && qmi_placed(slot->qms_audio_node()))
      logStatus("qms_set_preset effect cannot set preset", slot->qms_audio_node()->qms_set_preset(slot->qms_audio_preset()));
}

// my_mixer gets two input buses, 0 for the instrument and 1 for the varispeed path; the other two
// mixers get one each. The bus count is set first, since the volume loop addresses each bus. All
// volumes start at 1.0, so the mixers pass the signal unchanged until someone sets a level.
bool QMSSimpleAudioEngine::qmi_setup_mixers() {
  struct MixerSetup { std::shared_ptr<units::MixerUnit> mixer; std::uint32_t buses; const char* message; };
  for (const MixerSetup& m : {MixerSetup{my_mixer_input, 1, "AUGraphNodeInfo _my_mixer_input qms_setInputBuses"},
                              MixerSetup{my_mixer_output, 1, "AUGraphNodeInfo my_mixer_oputput qms_setInputBuses"},
                              MixerSetup{my_mixer, 2, "AUGraphNodeInfo my_mixer qms_setInputBuses"}}) {
    if (logStatus(m.message, m.mixer->setElementCount(Scope::Input, m.buses))) return false;
    m.mixer->setStreamFormat(Scope::Input, 0, {my_sample_rate, 2});
    if (!qmi_prepare(m.mixer, "_my_mixer qms_setSampleRate")) return false;
    for (std::uint32_t b = 0; b < m.buses; ++b) m.mixer->setParameter(units::MixerUnit::kVolume, Scope::Input, b, 1.0f);
    m.mixer->setParameter(units::MixerUnit::kVolume, Scope::Output, 0, 1.0f);
  }
  my_mixer_output->setMeteringMode(true);
  my_mixer_input->setMeteringMode(true);
  return true;
}

// Wires two sources into one chain. The instrument goes to bus 0 of my_mixer; the varispeed goes
// through the input mixer to bus 1. From my_mixer the signal runs through the effects in order to
// the output mixer and on to the output unit, if there is one.
bool QMSSimpleAudioEngine::qmi_connect(units::Graph::NodeId instrumentId,
                                       const std::vector<units::Graph::NodeId>& effectIds) {
  auto& g = *mGraph;
  // Without an instrument, bus 0 stays unconnected and the rest still plays.
  if (instrumentId && logStatus("AUGraphConnectNodeInput instrument to mixerNode", g.connect(instrumentId, 0, my_mixer_id, 0)))
    return false;
  if (logStatus("AUGraphConnectNodeInput varispeed to mixerNode", g.connect(my_varispeed_id, 0, my_mixer_input_id, 0)) ||
      logStatus("AUGraphConnectNodeInput varispeed to mixerNode", g.connect(my_mixer_input_id, 0, my_mixer_id, 1)))
    return false;
  if (my_output &&
      logStatus("AUGraphConnectNodeInput mixerNode to outputNode", g.connect(my_mixer_output_id, 0, my_output_id, 0)))
    return false;
  // `previous` is the end of the chain so far. Effects 5 and 6 give mixer to 5, 5 to 6, and 6 to
  // the output mixer; with no effects the mixer feeds the output mixer directly.
  units::Graph::NodeId previous = my_mixer_id;
  for (auto id : effectIds) {
    if (logStatus("AUGraphConnectNodeInput connect mixer to first node", g.connect(previous, 0, id, 0))) return false;
    previous = id;
  }
  return !logStatus(effectIds.empty() ? "AUGraphConnectNodeInput mixerNode to outputNode"
                                      : "AUGraphConnectNodeInput connect mixer to first node",
                    g.connect(previous, 0, my_mixer_output_id, 0));
}

void QMSSimpleAudioEngine::qmi_add_render_notifies() {
  // Read after the output has settled the rate, so the metronome counts in the rate the graph
  // really runs at.
  tl_metronome_rate = my_sample_rate;
  // Removing first keeps each callback registered at most once on this mixer.
  qmi_remove_render_notifies();
  logStatus("AudioUnitAddRenderNotify metronome",
            my_mixer_output->addRenderNotify(&QMSSimpleAudioEngine::tl_metronome_notify, this));
  logStatus("AudioUnitAddRenderNotify transport",
            my_mixer_output->addRenderNotify(&QMSSimpleAudioEngine::qmi_transport_notify, this));
}

bool QMSSimpleAudioEngine::qmi_set_channel_map() {
  const auto& info = my_simple_engine_info;
  const auto channels = info.qms_output_node ? info.qms_output_node->qms_output_channels() : std::nullopt;
  // Without a channel choice nothing is written to the output's mapping.
  if (!my_output_node || !channels) return true;
  // A failed write is reported, not taken for success.
  if (auto r = my_output_node->qms_set_channel_mapping(*channels); r->qms_error()) {
    WRLLog::shared().Log_varlog(2, "qms_audio_engine_initialize output channels %s", r->qms_error()->message.c_str());
    return false;
  }
  return true;
}

// False means that this call did not start the graph, which includes the case where it was already
// running.
bool QMSSimpleAudioEngine::qms_start_graph() {
  if (!my_initialized) return WRLLog::shared().Log_varlog(3, "qms_start_graph not initialized"), false;
  if (my_running) return WRLLog::shared().Log_varlog(3, "qms_start_graph just running"), false;
  // The transport starts with the graph: the first period is beat 0.
  my_transport.restart();
  // Set before the start, so the handler is in place by the time the output can fail.
  if (my_output) my_output->setFailureHandler(my_output_failure);
  // With no output unit the graph is not started, yet the status counts as success: metering
  // begins and the engine reports itself as running.
  my_start_status = my_output ? mGraph->start() : 0;
  if (logStatus("qms_start_graph AUGraphStart", my_start_status)) return false;
  my_mixer_output_node->qms_start_metering();
  my_mixer_input_node->qms_start_metering();
  my_running = true;
  return true;
}

// Can be repeated: on a graph that is already stopped it still returns true. my_initialized is
// kept, so the graph can be started again without a new build.
bool QMSSimpleAudioEngine::qms_stop_graph() {
  if (!my_initialized) return WRLLog::shared().Log_varlog(3, "qms_stop_graph not initialized"), false;
  if (mGraph) mGraph->stop();
  if (my_mixer_input_node) my_mixer_input_node->qms_stop_metering();
  if (my_mixer_output_node) my_mixer_output_node->qms_stop_metering();
  my_running = false;
  return true;
}

void QMSSimpleAudioEngine::qms_clean_graph() {
  WRLLog::shared().Log_varlog(4, "QMSSimpleAudioEngine qms_clean_graph  %s", my_title.c_str());
  // A build or node creation still queued would otherwise add to a graph
  // being torn down.
  base::runAndWait(my_engine_queue, [] {});
  // No graph was built, or an earlier clean-up has already removed it.
  if (!mGraph) return;
  // Metering stops before anything is torn down: no tick reads a unit going away.
  if (my_initialized) qms_stop_graph();
  // After a failed build qms_stop_graph was skipped above, so the stop and the metering calls are
  // made here for the partial graph too.
  mGraph->stop();
  if (my_mixer_input_node) my_mixer_input_node->qms_stop_metering();
  if (my_mixer_output_node) my_mixer_output_node->qms_stop_metering();
  // Told while the instrument's unit is still attached to its node, so the receiver can let go of
  // it first.
  if (my_instrument_will_change) my_instrument_will_change();
  // Returns once no render is inside them: the engine may go after this.
  qmi_remove_render_notifies();
  mGraph->clearConnections();
  mGraph->uninitialize();
  {
    // Under the lock, qms_unit on another thread finds either the full list or an empty one. The
    // nodes lose their units but stay in my_instrument and my_effects, so qms_instrument still
    // answers after a clean-up while qms_unit gives null.
    std::lock_guard lock(my_lock);
    for (auto& p : my_placed)
      if (p.node) p.node->setQms_unit_instance(nullptr);
    my_placed.clear();
  }
  mGraph.reset();
  my_initialized = false;
}

std::string QMSSimpleAudioEngine::qms_print_graph() const { return mGraph ? mGraph->describe() : std::string(); }

// Null when the project has no instrument or its unit could not start. The returned pointer keeps
// the node alive after the lock is released.
std::shared_ptr<QMSAudioNode> QMSSimpleAudioEngine::qms_instrument() const {
  std::lock_guard lock(my_lock);
  return my_instrument;
}

std::shared_ptr<QMSAudioNode> QMSSimpleAudioEngine::qms_effect(std::size_t index) const {
  std::lock_guard lock(my_lock);
  // The index counts the effects that were placed, not the project's slots; past the end it gives
  // null.
  return index < my_effects.size() ? my_effects[index] : nullptr;
}

// Gives null for a node that was left out, for a null node and after a clean-up. The unit is
// copied out as a shared_ptr under the lock, because the Placed entry may vanish as soon as the
// lock is released.
std::shared_ptr<units::AudioUnit> QMSSimpleAudioEngine::qms_unit(const std::shared_ptr<QMSAudioNode>& node) const {
  std::lock_guard lock(my_lock);
  const Placed* p = qmi_placed(node);
  return p ? p->unit : nullptr;
}
