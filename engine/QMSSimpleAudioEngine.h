#pragma once
// The audio engine: one graph built for the bound document. Its shape:
// instrument -> main mixer bus 0; varispeed -> input mixer -> main mixer bus 1;
// main mixer -> effects in order -> output mixer -> output (when the project
// has an output device). Build and node creation run on the engine's "engine"
// queue; start, stop, clean-up, levels and live changes on the main thread.
// Failures are logged with the audio error line and answered as false.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/QMSAudioMixerNode.h"
#include "engine/QMSHostTransport.h"
#include "engine/QMSAudioOutputNode.h"
#include "engine/records/QMSAudioDeviceInfo.h"
#include "engine/records/QMSAudioNode.h"
#include "engine/records/QMSAudioNodeInfo.h"
#include "platform/base/SerialQueue.h"
#include "platform/units/Graph.h"
#include "platform/units/MixerUnit.h"

namespace audio {
class AudioServices;
}

struct QMSSimpleAudioEngineInfo {
  std::string qms_title;
  double qms_sample_rate = 44100;
  double qms_tempo_bpm = 120;
  std::uint32_t qms_buffer_frame_size = 128;
  std::int32_t qms_code = 0;
  std::shared_ptr<QMSAudioNodeInfo> qms_instrument_node;
  std::vector<std::shared_ptr<QMSAudioNodeInfo>> qms_effects_nodes;
  std::shared_ptr<QMSAudioDeviceInfo> qms_input_node;
  std::shared_ptr<QMSAudioDeviceInfo> qms_output_node;
  // After the output was lost: a chosen device that is no longer there gives
  // way to the system default instead of failing the build.
  bool qms_output_falls_back_to_default = false;
  // With the fallback: the device whose output was lost, played on by none
  // of these set-ups even while it still answers (0: none).
  std::int64_t qms_output_lost_device = 0;
};

class QMSParameterWatch;

// The engine's delegate (the coordinator): told, on the main queue, that a
// parameter of a watched plug-in changed.
class QMSSimpleAudioEngineProtocol {
 public:
  virtual ~QMSSimpleAudioEngineProtocol() = default;
  virtual void qmp_changed_audiounit_parameter() = 0;
};

class QMSSimpleAudioEngine : public std::enable_shared_from_this<QMSSimpleAudioEngine> {
 public:
  static constexpr std::uint32_t kMaxFrames = 4096;
  // How long a node set-up waits for a unit made asynchronously.
  static constexpr std::chrono::seconds kAsyncInstantiationTimeout{10};

  // The audio layer the output node plays on (the run's, unless given).
  explicit QMSSimpleAudioEngine(std::shared_ptr<audio::AudioServices> services = nullptr);
  ~QMSSimpleAudioEngine();

  // Keeps the settings and builds on the "engine" queue; `done` runs there
  // with the answer and the settings' code, so a caller can drop the answer
  // of a build it no longer wants.
  void qms_audio_engine_initialize_block(const QMSSimpleAudioEngineInfo& info, std::function<void(bool, std::int32_t)> done);
  // The build itself (on the engine queue): the output with its device and
  // rate, varispeed, instrument and effects, the three mixers, presets,
  // connections, initialisation, render notifies, the channel map.
  bool qms_setup_graph_internal();
  bool qms_start_graph();
  bool qms_stop_graph();
  bool qms_is_running() const { return my_running; }
  // There is no hardware input unit to start, so listening always starts.
  bool qms_start_listen() { return true; }
  // The output's status when the last start failed (0: it did not fail).
  std::int32_t qms_start_status() const { return my_start_status; }
  // Runs once, on a worker thread, when the running output is lost for good
  // (its device gone and not back); the graph renders nothing from then on.
  // Set before the graph starts.
  void qms_set_output_failure(std::function<void(std::int32_t)> handler) { my_output_failure = std::move(handler); }
  // Stops, waits for work queued on "engine", tears the graph down. Main thread.
  void qms_clean_graph();
  std::string qms_print_graph() const;

  std::int32_t qms_code() const { return my_code; }
  double qms_sample_rate() const { return my_sample_rate; }
  std::shared_ptr<QMSAudioNode> qms_instrument() const;
  std::shared_ptr<QMSAudioNode> qms_effect(std::size_t index) const;
  // The running unit of a node of this graph, or null.
  std::shared_ptr<units::AudioUnit> qms_unit(const std::shared_ptr<QMSAudioNode>& node) const;
  std::shared_ptr<units::MixerUnit> qms_audio_mixer() const { return my_mixer; }
  std::shared_ptr<units::MixerUnit> qms_audio_mixer_output() const { return my_mixer_output; }
  std::shared_ptr<units::MixerUnit> qms_audio_mixer_input() const { return my_mixer_input; }
  std::shared_ptr<units::OutputUnit> qms_audio_output() const { return my_output; }
  std::shared_ptr<QMSAudioOutputNode> qms_audio_output_node() const { return my_output_node; }
  // The metered mixers as nodes (meter delegates register here).
  std::shared_ptr<QMSAudioMixerNode> qms_audio_mixer_output_node() const { return my_mixer_output_node; }
  std::shared_ptr<QMSAudioMixerNode> qms_audio_mixer_input_node() const { return my_mixer_input_node; }

  // Makes a node for the component on the engine queue: its unit is made, given
  // the engine's rate, kMaxFrames and the host callbacks, and initialised (a
  // plug-in's instance, a sound font) before it joins the graph, unconnected.
  // `done` runs there with the node, or null when the unit cannot be made or
  // started. Without a component `done` runs at once with null.
  void qms_create_node_block(std::shared_ptr<const QMSAudioComponent> component,
                             std::function<void(std::shared_ptr<QMSAudioNode>)> done);

  // What the last build left out: a slot whose unit is not installed or cannot
  // start (it plays without them). Main thread, once the build has answered.
  bool qms_instrument_left_out() const { return my_instrument_left_out; }
  std::size_t qms_effects_left_out() const { return my_effects_left_out; }

  // The largest slice of a node's unit, a failure logged; engine queue, before the unit starts.
  void qms_set_max_frame_per_slice_node(std::uint32_t frames, const QMSAudioNode& node);
  // The engine's host callbacks on a node's unit; true also for a node without one.
  bool qmi_host_call_back(const QMSAudioNode& node);

  // Called before the instrument's unit leaves the graph (the MIDI engine
  // detaches its synthesizer here). Main thread.
  void qms_set_instrument_will_change(std::function<void()> hook) { my_instrument_will_change = std::move(hook); }
  bool qms_update_instrument(const std::shared_ptr<QMSAudioNodeInfo>& slot);
  bool qms_update_effects(const std::vector<std::shared_ptr<QMSAudioNodeInfo>>& slots);

  bool qms_change_volume_input(float volume);
  bool qms_change_volume_output(float volume);
  bool qms_volume_mute_input(bool mute);
  bool qms_volume_mute_output(bool mute);
  std::optional<float> qms_volume_input() const;
  std::optional<float> qms_volume_output() const;
  bool qms_volume_input_is_mute() const;
  bool qms_volume_output_is_mute() const;
  void qms_set_tempo_bpm_value(std::optional<double> bpm);
  double qms_tempo() const { return my_tempo.load(); }

  // The metronome's render (render thread): adds its click to `count` mono
  // buffers of `frames` frames whose first frame plays out at `hostTime` (0:
  // not known) at `rate`, answering the largest sample added. Set once, before
  // graphs render; each engine mixes it into its output mixer after it renders,
  // with a scratch buffer and rate of its own.
  using MetronomeRender = float (*)(float* const* buffers, std::uint32_t count, std::uint32_t frames,
                                    std::uint64_t hostTime, double rate);
  static void qms_set_metronome_render(MetronomeRender render);
  void qms_set_delegate(std::weak_ptr<QMSSimpleAudioEngineProtocol> delegate) { qmp_delegate = std::move(delegate); }
  // Listening to a node's parameters while its plug-in window has the keys; a
  // node has at most one listener. Main thread.
  void qms_listen_parameters(const std::shared_ptr<QMSAudioNode>& node);
  void qms_remove_listen_parameters(const std::shared_ptr<QMSAudioNode>& node);
  bool qms_listens_parameters(const std::shared_ptr<QMSAudioNode>& node) const;
  // How long a node set-up waits for a unit made asynchronously (tests shorten it).
  void qms_set_async_instantiation_timeout(std::chrono::milliseconds timeout) { my_async_timeout = timeout; }

 private:
  struct Placed {
    std::shared_ptr<QMSAudioNode> node;
    std::shared_ptr<units::AudioUnit> unit;
    units::Graph::NodeId id = 0;
  };
  // The steps of qms_setup_graph_internal, in order; false stops the build.
  // Those from qmi_set_presets on run under my_lock.
  bool qmi_setup_output();
  void qmi_add_instrument_and_effects(units::Graph::NodeId* instrumentId, std::vector<units::Graph::NodeId>* effectIds);
  void qmi_add_mixers();
  bool qmi_setup_output_buffer();
  void qmi_set_presets();
  bool qmi_setup_mixers();
  bool qmi_connect(units::Graph::NodeId instrumentId, const std::vector<units::Graph::NodeId>& effectIds);
  // The metronome after the output mixer renders, and the transport after it.
  void qmi_add_render_notifies();
  bool qmi_set_channel_map();
  // Logs a failed status after its message; true when it failed.
  static bool logStatus(const std::string& message, std::int32_t status);
  bool qmi_add_unit(std::shared_ptr<units::AudioUnit> unit, std::shared_ptr<QMSAudioNode> node, units::Graph::NodeId* id);
  std::shared_ptr<units::AudioUnit> qmi_instantiate(const std::shared_ptr<QMSAudioNode>& node);
  // The node's unit made, prepared and initialised, ready to join the graph;
  // null (logged) when it cannot be. Engine queue.
  std::shared_ptr<units::AudioUnit> qmi_make_unit(const std::shared_ptr<QMSAudioNode>& node, const char* rateMessage);
  // The engine's rate in stereo on the output, the largest slice, the host callbacks.
  bool qmi_prepare_node(const QMSAudioNode& node, const char* rateMessage);
  bool qmi_prepare(const std::shared_ptr<units::AudioUnit>& unit, const char* rateMessage);
  const Placed* qmi_placed(const std::shared_ptr<QMSAudioNode>& node) const;
  // Puts the graph's changes in force; true once the plan is published, also
  // when the render has not taken it within the graph's wait (logged).
  bool qmi_update(const char* message);
  // The host callbacks every node's unit gets: the transport's answers.
  units::HostCallbacks qmi_host_callbacks();
  static bool qmi_beat_and_tempo(void* user, double* beat, double* tempo);
  static bool qmi_musical_time_location(void* user, std::uint32_t* framesToNextBeat, float* numerator,
                                        std::uint32_t* denominator, double* downBeat);
  static bool qmi_transport_state(void* user, bool* playing, bool* changed, double* frame, bool* cycling,
                                  double* cycleStart, double* cycleEnd);
  // Post-render of the output mixer, the last unit of every period: the transport moves on.
  static void qmi_transport_notify(void* user, units::AudioUnit::RenderPhase phase, const units::RenderContext& context);
  static void tl_metronome_notify(void* user, units::AudioUnit::RenderPhase phase, const units::RenderContext& context);
  void qmi_remove_render_notifies();

  std::shared_ptr<audio::AudioServices> services_;
  std::weak_ptr<QMSSimpleAudioEngineProtocol> qmp_delegate;
  struct Watched {
    std::weak_ptr<QMSAudioNode> node;
    std::unique_ptr<QMSParameterWatch> watch;
  };
  std::vector<Watched> my_parameter_watches;  // main thread
  std::int32_t my_code = 0;
  // Written by the build on the engine queue, read by the views on the main thread.
  std::atomic<double> my_sample_rate{44100};
  std::uint32_t my_buffer_frame_size = 128;
  std::atomic<double> my_tempo{120};
  QMSHostTransport my_transport{my_tempo};
  bool my_running = false;
  bool my_initialized = false;
  bool my_instrument_left_out = false;
  std::size_t my_effects_left_out = 0;
  std::string my_title;
  QMSSimpleAudioEngineInfo my_simple_engine_info;
  std::unique_ptr<units::Graph> mGraph;
  mutable std::mutex my_lock;  // placed nodes: written on the engine queue and the main thread
  std::vector<Placed> my_placed;
  std::shared_ptr<QMSAudioNode> my_instrument;
  std::vector<std::shared_ptr<QMSAudioNode>> my_effects;
  std::shared_ptr<QMSAudioOutputNode> my_output_node;
  std::shared_ptr<units::OutputUnit> my_output;
  std::shared_ptr<units::MixerUnit> my_mixer, my_mixer_output, my_mixer_input;
  std::shared_ptr<QMSAudioMixerNode> my_mixer_output_node, my_mixer_input_node;
  units::Graph::NodeId my_output_id = 0, my_mixer_id = 0, my_mixer_output_id = 0, my_mixer_input_id = 0,
                       my_varispeed_id = 0;
  std::function<void()> my_instrument_will_change;
  std::function<void(std::int32_t)> my_output_failure;
  std::int32_t my_start_status = 0;
  std::chrono::milliseconds my_async_timeout = kAsyncInstantiationTimeout;
  // The metronome mix-in's own state, read and written by this engine's render only.
  double tl_metronome_rate = 0;
  float tl_metronome_scratch[kMaxFrames] = {};
  base::SerialQueue my_engine_queue{"engine"};
};
