/*
 * Sets up one plug-in instance and serves the calls made on it outside the render. Construction
 * runs in a fixed order: URIDs are mapped, features built from them, ports discovered, the
 * instance made and connected, its default state applied, and then it is activated. Afterwards the
 * atomics in controlValues are the meeting point: setters and state restores store wanted inputs
 * there, the render copies them into the plug-in's buffers and stores its outputs back. Restoring
 * a state on a running unit first stops the render through a pair of flags, and tells the listener
 * after letting it go.
 */
#include "platform/units/lv2/Lv2Unit.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/worker/worker.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <set>
#include <thread>

#include "platform/units/lv2/Lv2UnitImpl.h"

namespace units::lv2 {
namespace {

// Room for a block's events and as many carried from held blocks (each a
// 16-byte event header and a 3-byte message padded to 8), and a time position.
constexpr std::uint32_t kSequenceBytes =
    sizeof(LV2_Atom_Sequence) + 2 * Lv2Unit::Impl::kMaxEvents * (sizeof(LV2_Atom_Event) + 8) + 512;
// Atom buffers are allocated as 64-bit words by dividing this size by 8; a remainder would leave
// the storage shorter than the capacity told to the plug-in.
static_assert(kSequenceBytes % sizeof(std::uint64_t) == 0);

LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*>(handle)->map(uri); }
const char* unmapUri(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
  return static_cast<UridMap*>(handle)->unmap(urid);
}

// Plug-ins' own messages: errors go to stderr, except while the plug-in
// renders (the render thread never writes anywhere).
int logPrint(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args) {
  // The handle is the Impl that offerFeatures put into the log feature. The rendering test comes
  // first, so a message sent during a block returns before the URID lookup. The flag is not tied
  // to a thread: a message from another thread is dropped too while a block runs.
  auto* impl = static_cast<Lv2Unit::Impl*>(handle);
  if (impl->rendering.load(std::memory_order_relaxed) || impl->map.map(impl->map.handle, LV2_LOG__Error) != type)
    return 0;
  std::fprintf(stderr, "%s: ", impl->info.name.c_str());
  return std::vfprintf(stderr, format, args);
}
int logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = logPrint(handle, type, format, args);
  va_end(args);
  return written;
}

// Port values for lilv's state calls. lilv copies the value at once.
thread_local float tl_portValue = 0;
// Called back by lilv from saveState. It reads the wanted value in controlValues, not the buffer
// the plug-in sees, so a change made since the last block is saved too. Symbols that are unknown
// or not control inputs answer null with size and type 0.
const void* getPortValue(const char* symbol, void* userData, std::uint32_t* size, std::uint32_t* type) {
  auto* impl = static_cast<Lv2Unit::Impl*>(userData);
  auto it = impl->portBySymbol.find(symbol);
  if (it == impl->portBySymbol.end() || impl->ports[it->second] != Lv2Unit::Impl::PortKind::ControlIn) {
    *size = 0;
    *type = 0;
    return nullptr;
  }
  // The returned pointer must outlive this call, hence a variable outside the function; being per
  // thread, it cannot be overwritten by a save on another thread.
  tl_portValue = impl->controlValues[it->second].load();
  *size = sizeof(float);
  *type = impl->atomFloat;
  return &tl_portValue;
}

// Passed through lilv to setPortValue. It gathers the ports that were set, so that listeners can
// be told after the restore rather than from inside lilv's callback.
struct RestoreContext {
  Lv2Unit::Impl* impl;
  std::vector<std::uint32_t> changed;
};

// Called back by lilv for the port values in a state. The type URID and the size must both match
// before the value is read: an atom Int of 4 bytes holding 3 becomes 3.0f. Anything else leaves
// the port as it was and unrecorded.
void setPortValue(const char* symbol, void* userData, const void* value, std::uint32_t size, std::uint32_t type) {
  auto* context = static_cast<RestoreContext*>(userData);
  Lv2Unit::Impl* impl = context->impl;
  auto it = impl->portBySymbol.find(symbol);
  if (it == impl->portBySymbol.end() || impl->ports[it->second] != Lv2Unit::Impl::PortKind::ControlIn) return;
  float number = 0;
  if (type == impl->atomFloat && size == sizeof(float)) number = *static_cast<const float*>(value);
  else if (type == impl->atomDouble && size == sizeof(double)) number = float(*static_cast<const double*>(value));
  else if ((type == impl->atomInt || type == impl->atomBool) && size == sizeof(std::int32_t))
    number = float(*static_cast<const std::int32_t*>(value));
  else if (type == impl->atomLong && size == sizeof(std::int64_t))
    number = float(*static_cast<const std::int64_t*>(value));
  else
    return;
  impl->controlValues[it->second].store(number);
  context->changed.push_back(it->second);
}

// NaN is replaced first, because it would pass through the clamp unchanged. The bounds are ordered
// with min and max since std::clamp needs low <= high. A toggle snaps to one end, the midpoint
// going down: with 0 to 1, 0.5 gives 0 and 0.6 gives 1. Integers and enumerations round to the
// nearest whole, so 2.4 becomes 2.
float clampToParameter(const Lv2Parameter& parameter, float value) {
  if (std::isnan(value)) value = parameter.defaultValue;
  value = std::clamp(value, std::min(parameter.minimum, parameter.maximum), std::max(parameter.minimum, parameter.maximum));
  if (parameter.toggled) value = value > (parameter.minimum + parameter.maximum) / 2 ? parameter.maximum : parameter.minimum;
  if (parameter.integer || parameter.enumeration) value = std::round(value);
  return value;
}

}  // namespace

// Also runs for an Impl whose setUp failed, where instance may be null and the worker never
// started. Instantiation is the last step of setUp that can fail, so a non-null instance has been
// activated and needs the deactivate before the free.
Lv2Unit::Impl::~Impl() {
  worker.stop();  // no work may run on a freed instance
  if (instance) {
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
  }
}

// Returns once no block is running and later ones will be turned away. The store and the load keep
// the default sequentially consistent order, as do their partners in render: with weaker orders
// each side could miss the other's flag and both would enter the plug-in. The flag does not count
// holders; restore is called with stateMutex held, which keeps holds from overlapping.
void Lv2Unit::Impl::holdRender() {
  held.store(true);
  while (rendering.load()) std::this_thread::yield();
}

void Lv2Unit::Impl::releaseRender() { held.store(false); }

// The lock is held during the call, which is what makes replacing the listener wait. The mutex is
// recursive so that a listener may itself call setParameterValue, which comes back here on the
// same thread.
void Lv2Unit::Impl::notify(std::uint32_t id, float value) {
  std::lock_guard lock(listenerMutex);
  if (listener) listener(id, value);
}

// Takes ownership of the state and frees it on each path. A null state is accepted and reported as
// unreadable, so callers can pass on a failed parse. The caller holds stateMutex.
bool Lv2Unit::Impl::restore(LilvState* state, std::string* error) {
  if (!state) {
    if (error) *error = "The state cannot be read.";
    return false;
  }
  // Checked before the render is held, so a state for a different plug-in costs no silence and
  // changes nothing.
  const std::string stateUri = nodeText(lilv_state_get_plugin_uri(state));
  if (stateUri != info.uri) {
    lilv_state_free(state);
    if (error) *error = "The state belongs to another plug-in (" + stateUri + ").";
    return false;
  }
  RestoreContext context{this, {}};
  holdRender();
  lilv_state_restore(state, instance, &setPortValue, &context, 0, features.data());
  // Released before the listener is told, so a slow listener does not lengthen the silence.
  releaseRender();
  lilv_state_free(state);
  // A port set more than once is reported once, with its final value, since the value is loaded
  // here and not recorded in the callback. Ports without a parameter, such as the enabled port,
  // have -1 in parameterByPort and are skipped.
  std::set<std::uint32_t> seen;
  for (std::uint32_t port : context.changed) {
    if (parameterByPort[port] >= 0 && seen.insert(port).second) notify(port, controlValues[port].load());
  }
  return true;
}

// The error pointer must not be null in setUp and its steps; make passes its own string. After a
// failure the Impl is only fit to be destroyed.
bool Lv2Unit::Impl::setUp(const std::string& pluginUri, std::string* error) {
  plugin = world->impl().pluginByUri(pluginUri);
  if (!plugin) {
    *error = "The plug-in " + pluginUri + " is not installed.";
    return false;
  }
  mapUrids();
  offerFeatures();
  // The order matters: instantiate hands over the features and connects the buffers that
  // discoverPorts sized. The default state needs the instance and the symbol table, and is applied
  // before activation.
  if (!checkFeatures(error) || !discoverPorts(error) || !instantiate(error)) return false;
  restoreDefaultState();
  lilv_instance_activate(instance);
  return true;
}

// Comes before offerFeatures, whose options carry atomInt and atomFloat as their types.
void Lv2Unit::Impl::mapUrids() {
  UridMap& urids = world->urids();
  map = {&urids, &mapUri};
  unmap = {&urids, &unmapUri};
  atomSequence = urids.map(LV2_ATOM__Sequence);
  atomChunk = urids.map(LV2_ATOM__Chunk);
  midiEventUrid = urids.map(LV2_MIDI__MidiEvent);
  atomFloat = urids.map(LV2_ATOM__Float);
  atomDouble = urids.map(LV2_ATOM__Double);
  atomInt = urids.map(LV2_ATOM__Int);
  atomBool = urids.map(LV2_ATOM__Bool);
  atomLong = urids.map(LV2_ATOM__Long);
  // The forge looks up its own type URIDs through this map, so map must be filled in first.
  lv2_atom_forge_init(&forge, &map);
  timeUrids.map(urids);
}

// The features and options point at members of this Impl, so it must stay at one address while the
// instance lives; the unit keeps it behind a unique_ptr for that.
void Lv2Unit::Impl::offerFeatures() {
  UridMap& urids = world->urids();
  // These bounds are a promise kept by render, which turns away blocks of 0 frames and blocks
  // longer than maximumFrames.
  minBlock = 1;
  maxBlock = static_cast<std::int32_t>(maximumFrames);
  sequenceSize = static_cast<std::int32_t>(kSequenceBytes);
  rate = static_cast<float>(sampleRate);
  const LV2_URID intType = atomInt;
  options[0] = {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__minBlockLength), sizeof(std::int32_t), intType, &minBlock};
  options[1] = {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t), intType, &maxBlock};
  options[2] = {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__sequenceSize), sizeof(std::int32_t), intType, &sequenceSize};
  options[3] = {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_PARAMETERS__sampleRate), sizeof(float), atomFloat, &rate};
  // A zero key with a null value ends the option list; the plug-in gets no count. The null at the
  // end of features does the same there.
  options[4] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
  log = {this, &logPrintf, &logPrint};

  mapFeature = {LV2_URID__map, &map};
  unmapFeature = {LV2_URID__unmap, &unmap};
  optionsFeature = {LV2_OPTIONS__options, options};
  boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
  workerFeature = {LV2_WORKER__schedule, worker.scheduleFeature()};
  defaultStateFeature = {LV2_STATE__loadDefaultState, nullptr};
  logFeature = {LV2_LOG__log, &log};
  features = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, &workerFeature, &defaultStateFeature,
              &logFeature, nullptr};
}

bool Lv2Unit::Impl::checkFeatures(std::string* error) {
  // Refuse a plug-in that needs what this host does not give, before its code
  // runs (the scan already leaves such plug-ins out).
  if (const std::string missing = missingFeatures(plugin); !missing.empty()) {
    *error = "The plug-in " + info.name + " needs features this host lacks: " + missing + ".";
    return false;
  }
  Lv2World::Impl& w = world->impl();
  Node inPlaceBrokenNode(lilv_new_uri(w.world, LV2_CORE__inPlaceBroken));
  // Remembered rather than refused: when set, render copies the inputs it was given into
  // inputCopy, so that the plug-in never reads and writes the same buffer.
  inPlaceBroken = lilv_plugin_has_feature(plugin, inPlaceBrokenNode);
  return true;
}

// Sorts the ports by kind and allocates what the render will use. The per-port arrays are indexed
// by the plug-in's port number, while audioIn, audioOut, controlIn and controlOut list port
// numbers in port order.
bool Lv2Unit::Impl::discoverPorts(std::string* error) {
  Lv2World::Impl& w = world->impl();
  Node timePosition(lilv_new_uri(w.world, LV2_TIME__Position));
  const std::uint32_t count = lilv_plugin_get_num_ports(plugin);
  ports.assign(count, PortKind::Unused);
  parameterByPort.assign(count, -1);
  controlBuffers = std::make_unique<float[]>(count);
  controlValues = std::make_unique<std::atomic<float>[]>(count);
  std::vector<float> minimums(count), maximums(count), defaults(count);
  // lilv writes NaN where a port states no minimum, maximum or default; addControlPort chooses the
  // replacements.
  lilv_plugin_get_port_ranges_float(plugin, minimums.data(), maximums.data(), defaults.data());
  for (std::uint32_t i = 0; i < count; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
    const bool input = lilv_port_is_a(plugin, port, w.inputPort);
    portBySymbol[nodeText(lilv_port_get_symbol(plugin, port))] = i;
    controlValues[i].store(std::numeric_limits<float>::quiet_NaN());
    if (lilv_port_is_a(plugin, port, w.audioPort)) {
      ports[i] = input ? PortKind::AudioIn : PortKind::AudioOut;
      (input ? audioIn : audioOut).push_back(i);
    } else if (lilv_port_is_a(plugin, port, w.controlPort)) {
      addControlPort(i, port, input, minimums[i], maximums[i], defaults[i]);
    } else if (lilv_port_is_a(plugin, port, w.atomPort)) {
      addAtomPort(i, port, input, timePosition);
    } else if (lilv_port_is_a(plugin, port, w.cvPort)) {
      // CV ports of either direction share the one scratch buffer that instantiate connects.
      ports[i] = PortKind::CV;
    } else if (!lilv_port_has_property(plugin, port, w.connectionOptional)) {
      *error = "The plug-in " + info.name + " has a port of a kind this host does not know.";
      return false;
    }
  }
  // Sized for the largest block, so render can use them without allocating. The discard buffers
  // take plug-in outputs that the caller gave no channel for, or that a host bypass must not let
  // through.
  silence.assign(maximumFrames, 0.f);
  cvScratch.assign(maximumFrames, 0.f);
  discard.assign(audioOut.size(), std::vector<float>(maximumFrames, 0.f));
  inputCopy.assign(audioIn.size(), std::vector<float>(maximumFrames, 0.f));
  return true;
}

void Lv2Unit::Impl::addControlPort(std::uint32_t i, const LilvPort* port, bool input, float minimum, float maximum,
                                   float defaultValue) {
  Lv2World::Impl& w = world->impl();
  ports[i] = input ? PortKind::ControlIn : PortKind::ControlOut;
  // The start value is the default, else the minimum, else 0: with no default and a minimum of -60
  // the port starts at -60. It is never NaN, which clampToParameter relies on when it falls back
  // to the default.
  const float value = std::isnan(defaultValue) ? (std::isnan(minimum) ? 0.f : minimum) : defaultValue;
  controlBuffers[i] = value;
  controlValues[i].store(value);
  Node designation(lilv_port_get(plugin, port, w.designation));
  const auto designated = [&](const LilvNode* what) { return designation.get() && lilv_node_equals(designation, what); };
  if (!input) {
    controlOut.push_back(i);
    // One of three markings is enough: either port property or the designation. If several ports
    // qualify, the last one is used.
    if (lilv_port_has_property(plugin, port, w.reportsLatency) || lilv_port_has_property(plugin, port, w.latency) ||
        designated(w.latency))
      latencyPort = int(i);
    return;
  }
  // Enabled and freewheeling ports join controlIn, so the render still feeds them, but return
  // before a parameter is made. Their parameterByPort stays -1, which keeps setParameterValue from
  // changing them.
  controlIn.push_back(i);
  if (designated(w.enabled)) {
    enabledPort = int(i);
    return;
  }
  if (designated(w.freewheeling)) {
    freewheelPort = int(i);
    return;
  }
  Lv2Parameter parameter;
  parameter.id = i;
  parameter.symbol = nodeText(lilv_port_get_symbol(plugin, port));
  Node name(lilv_port_get_name(plugin, port));
  parameter.name = nodeText(name);
  parameter.minimum = std::isnan(minimum) ? 0.f : minimum;
  parameter.maximum = std::isnan(maximum) ? 1.f : maximum;
  parameter.defaultValue = value;
  parameter.toggled = lilv_port_has_property(plugin, port, w.toggled);
  parameter.integer = lilv_port_has_property(plugin, port, w.integer);
  parameter.enumeration = lilv_port_has_property(plugin, port, w.enumeration);
  parameter.logarithmic = lilv_port_has_property(plugin, port, w.logarithmic);
  Node unit(lilv_port_get(plugin, port, w.unitsUnit));
  if (unit.get()) {
    parameter.unit = firstValueText(w.world, unit, w.unitsSymbol);
    // Without a symbol, the tail of the unit's URI serves: one ending in "units#db" gives "db". If
    // there is no '#' or '/', npos + 1 wraps to 0 and the whole text is kept.
    if (parameter.unit.empty()) {
      const std::string unitUri = nodeText(unit);
      parameter.unit = unitUri.substr(unitUri.find_last_of("#/") + 1);
    }
  }
  LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
  LILV_FOREACH (scale_points, p, points) {
    const LilvScalePoint* point = lilv_scale_points_get(points, p);
    parameter.scalePoints.emplace_back(lilv_node_as_float(lilv_scale_point_get_value(point)),
                                       nodeText(lilv_scale_point_get_label(point)));
  }
  lilv_scale_points_free(points);
  std::sort(parameter.scalePoints.begin(), parameter.scalePoints.end());
  // Taken before the push, when the size is the index the new parameter will get.
  parameterByPort[i] = int(parameters.size());
  parameters.push_back(std::move(parameter));
}

// Builds the port's buffer; instantiate connects it later. Moving it into atoms leaves the heap
// storage where it is, so growth of the vector does not move a buffer.
void Lv2Unit::Impl::addAtomPort(std::uint32_t i, const LilvPort* port, bool input, const LilvNode* timePosition) {
  Lv2World::Impl& w = world->impl();
  ports[i] = input ? PortKind::AtomIn : PortKind::AtomOut;
  AtomBuffer buffer;
  buffer.port = i;
  buffer.input = input;
  buffer.midi = lilv_port_supports_event(plugin, port, w.midiEvent);
  buffer.time = input && lilv_port_supports_event(plugin, port, timePosition);
  takesTime = takesTime || buffer.time;
  buffer.capacity = kSequenceBytes;
  buffer.storage = std::make_unique<std::uint64_t[]>(kSequenceBytes / sizeof(std::uint64_t));
  // The first input that takes MIDI gets the block's events; further MIDI inputs receive sequences
  // without them.
  if (input && buffer.midi && midiInBuffer < 0) midiInBuffer = int(atoms.size());
  atoms.push_back(std::move(buffer));
}

bool Lv2Unit::Impl::instantiate(std::string* error) {
  // A plug-in's library stays loaded once used, as its UI's does: unloading
  // code that may have left threads or static state behind is not safe.
  if (!info.binaryPath.empty()) dlopen(info.binaryPath.c_str(), RTLD_NOW | RTLD_NODELETE);
  instance = lilv_plugin_instantiate(plugin, sampleRate, features.data());
  if (!instance) {
    *error = "The plug-in " + info.name + " could not be instantiated.";
    return false;
  }
  // The interface is null for a plug-in that offers no worker. The worker needs the instance's
  // handle, so it cannot start earlier.
  worker.start(static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance, LV2_WORKER__interface)),
               lilv_instance_get_handle(instance));

  // Control buffers stay connected for good. Audio ports get a valid placeholder until render
  // connects the real buffers, which it does anew for each block.
  for (std::uint32_t i = 0; i < ports.size(); ++i) {
    switch (ports[i]) {
      case PortKind::ControlIn:
      case PortKind::ControlOut: lilv_instance_connect_port(instance, i, &controlBuffers[i]); break;
      case PortKind::AudioIn:
      case PortKind::AudioOut:
      case PortKind::CV: lilv_instance_connect_port(instance, i, cvScratch.data()); break;
      case PortKind::AtomIn:
      case PortKind::AtomOut: break;
      case PortKind::Unused: lilv_instance_connect_port(instance, i, nullptr); break;
    }
  }
  for (AtomBuffer& buffer : atoms) {
    // Clearing sets just the size of an empty sequence, so the type has to be written separately.
    lv2_atom_sequence_clear(buffer.sequence());
    buffer.sequence()->atom.type = atomSequence;
    lilv_instance_connect_port(instance, buffer.port, buffer.storage.get());
  }
  // Overrides the defaults the ports declare: the plug-in starts enabled and not freewheeling. The
  // values reach its buffers at the next render.
  if (enabledPort >= 0) controlValues[enabledPort].store(1.f);
  if (freewheelPort >= 0) controlValues[freewheelPort].store(0.f);
  return true;
}

// Unlike restore, this neither holds the render nor tells a listener, as the unit has not been
// handed out yet; the list of changed ports is dropped. A missing or unreadable state is no
// failure: the ports keep the values from addControlPort.
void Lv2Unit::Impl::restoreDefaultState() {
  // The state the plug-in describes as its own default, before it first runs.
  Lv2World::Impl& w = world->impl();
  if (!lilv_world_ask(w.world, lilv_plugin_get_uri(plugin), w.stateState, nullptr)) return;
  LilvState* state = lilv_state_new_from_world(w.world, &map, lilv_plugin_get_uri(plugin));
  if (!state) return;
  RestoreContext context{this, {}};
  lilv_state_restore(state, instance, &setPortValue, &context, 0, features.data());
  lilv_state_free(state);
}

std::unique_ptr<Lv2Unit> Lv2Unit::make(Lv2World& world, const std::string& pluginUri, double sampleRate,
                                       std::uint32_t maximumFrames, std::string* error) {
  std::string reason;
  auto impl = std::make_unique<Impl>();
  impl->world = &world;
  impl->sampleRate = sampleRate;
  impl->maximumFrames = maximumFrames;
  bool made = false;
  // The finiteness test is needed for NaN, which is not <= 0 and would pass the first comparison.
  if (sampleRate <= 0 || !std::isfinite(sampleRate) || maximumFrames == 0) {
    reason = "A plug-in needs a sample rate and a block length above 0.";
  } else {
    std::vector<Lv2PluginInfo> plugins = world.plugins();
    auto found = std::find_if(plugins.begin(), plugins.end(), [&](const Lv2PluginInfo& p) { return p.uri == pluginUri; });
    if (found == plugins.end()) {
      reason = "The plug-in " + pluginUri + " is not installed.";
    } else {
      // Filled in before setUp, whose steps read the name, URI and binary path from it.
      impl->info = *found;
      std::lock_guard lock(world.impl().mutex);
      made = impl->setUp(pluginUri, &reason);
    }
  }
  if (!made) {
    if (error) *error = reason;
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot call it.
  return std::unique_ptr<Lv2Unit>(new Lv2Unit(std::move(impl)));
}

Lv2Unit::Lv2Unit(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
Lv2Unit::~Lv2Unit() = default;

const Lv2PluginInfo& Lv2Unit::info() const { return impl_->info; }
double Lv2Unit::sampleRate() const { return impl_->sampleRate; }
std::uint32_t Lv2Unit::maximumFrames() const { return impl_->maximumFrames; }
const std::vector<Lv2Parameter>& Lv2Unit::parameters() const { return impl_->parameters; }

float Lv2Unit::parameterValue(std::uint32_t id) const {
  // The bounds test must come first, as it guards the index into parameterByPort. A valid port
  // that is no parameter, such as an audio port, also answers NaN.
  if (id >= impl_->ports.size() || impl_->parameterByPort[id] < 0) return std::numeric_limits<float>::quiet_NaN();
  return impl_->controlValues[id].load();
}

bool Lv2Unit::setParameterValue(std::uint32_t id, float value) {
  if (id >= impl_->ports.size() || impl_->parameterByPort[id] < 0) return false;
  value = clampToParameter(impl_->parameters[impl_->parameterByPort[id]], value);
  // Stored before the notification, so a listener that reads the parameter back finds the new
  // value. It is told even if the value did not change.
  impl_->controlValues[id].store(value);
  impl_->notify(id, value);
  return true;
}

void Lv2Unit::setParameterListener(ParameterListener listener) {
  std::lock_guard lock(impl_->listenerMutex);
  impl_->listener = std::move(listener);
}

std::vector<Lv2Preset> Lv2Unit::presets() {
  Lv2World::Impl& w = impl_->world->impl();
  std::lock_guard lock(w.mutex);
  std::vector<Lv2Preset> presets;
  LilvNodes* related = lilv_plugin_get_related(impl_->plugin, w.preset);
  LILV_FOREACH (nodes, it, related) {
    const LilvNode* preset = lilv_nodes_get(related, it);
    // The preset's own data has to be loaded before its label can be found; without a label the
    // URI stands in.
    lilv_world_load_resource(w.world, preset);
    Lv2Preset entry{nodeText(preset), firstValueText(w.world, preset, w.rdfsLabel)};
    if (entry.label.empty()) entry.label = entry.uri;
    presets.push_back(std::move(entry));
  }
  lilv_nodes_free(related);
  std::sort(presets.begin(), presets.end(),
            [](const Lv2Preset& a, const Lv2Preset& b) { return std::tie(a.label, a.uri) < std::tie(b.label, b.uri); });
  return presets;
}

// Locks stateMutex before the world's mutex, the same order as saveState and restoreState; the
// reverse order elsewhere could deadlock.
bool Lv2Unit::applyPreset(const std::string& presetUri, std::string* error) {
  Lv2World::Impl& w = impl_->world->impl();
  std::lock_guard stateLock(impl_->stateMutex);
  std::unique_lock lock(w.mutex);
  Node preset(lilv_new_uri(w.world, presetUri.c_str()));
  lilv_world_load_resource(w.world, preset);
  LilvState* state = lilv_state_new_from_world(w.world, &impl_->map, preset);
  if (!state) {
    if (error) *error = "The preset " + presetUri + " cannot be found.";
    return false;
  }
  // The plug-in's restore and the listener run without the world's lock, so other units can use
  // the world meanwhile. stateMutex stays held, so a listener must not call applyPreset, saveState
  // or restoreState on this unit.
  lock.unlock();
  return impl_->restore(state, error);
}

// Does not hold the render: sound goes on while the state is gathered, and port values come from
// atomics through getPortValue. Answers nullopt if lilv yields no state or no text.
std::optional<std::string> Lv2Unit::saveState() {
  Lv2World::Impl& w = impl_->world->impl();
  std::lock_guard stateLock(impl_->stateMutex);
  std::lock_guard lock(w.mutex);
  LilvState* state = lilv_state_new_from_instance(impl_->plugin, impl_->instance, &impl_->map, nullptr, nullptr,
                                                  nullptr, nullptr, &getPortValue, impl_.get(),
                                                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, impl_->features.data());
  if (!state) return std::nullopt;
  char* text = lilv_state_to_string(w.world, &impl_->map, &impl_->unmap, state, "urn:tolvane:state", nullptr);
  lilv_state_free(state);
  if (!text) return std::nullopt;
  // Copied because the text belongs to lilv and must be released with lilv_free.
  std::string result(text);
  lilv_free(text);
  return result;
}

bool Lv2Unit::restoreState(const std::string& text, std::string* error) {
  Lv2World::Impl& w = impl_->world->impl();
  std::lock_guard stateLock(impl_->stateMutex);
  std::unique_lock lock(w.mutex);
  LilvState* state = lilv_state_new_from_string(w.world, &impl_->map, text.c_str());
  lock.unlock();
  // A failed parse gives null, which restore turns into the error message, so there is no check
  // here.
  return impl_->restore(state, error);
}

bool Lv2Unit::canBypass() const { return impl_->info.kind != Lv2PluginInfo::Kind::Instrument && !impl_->audioIn.empty(); }
bool Lv2Unit::isBypassed() const { return impl_->bypassed.load(); }
// There are two kinds of bypass. A plug-in with an enabled port is told through it and handles the
// change itself; for others render sees the flag and copies the dry input to the outputs.
void Lv2Unit::setBypassed(bool bypassed) {
  if (!canBypass()) return;
  impl_->bypassed.store(bypassed);
  if (impl_->enabledPort >= 0) impl_->controlValues[impl_->enabledPort].store(bypassed ? 0.f : 1.f);
}

std::uint32_t Lv2Unit::latency() const {
  if (impl_->latencyPort < 0) return 0;
  // The value from the last finished block, or the port's start value before the first. NaN,
  // infinite and negative reports count as 0, and fractions are cut: 64.9 gives 64.
  const float value = impl_->controlValues[impl_->latencyPort].load();
  return std::isfinite(value) && value > 0 ? static_cast<std::uint32_t>(value) : 0;
}

float Lv2Unit::outputValue(std::uint32_t portIndex) const {
  // The kind is checked because controlValues also holds wanted inputs, which are not the
  // plug-in's output.
  if (portIndex >= impl_->ports.size() || impl_->ports[portIndex] != Impl::PortKind::ControlOut)
    return std::numeric_limits<float>::quiet_NaN();
  return impl_->controlValues[portIndex].load();
}


}  // namespace units::lv2
