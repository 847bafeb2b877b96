/*
 * Builds the list of installed LV2 plug-ins that the graph can place. The constructor loads a lilv
 * world and prepares the nodes that later queries compare against. The first call to plugins(),
 * collisions() or findPlugin() runs one scan under the lock: it drops unusable plug-ins, reads
 * names, maker and ports, picks a kind and has assignCodes() supply the codes. Later calls answer
 * from the stored result, so a plug-in installed afterwards does not show up in the same world.
 */
#include "platform/units/lv2/Lv2World.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <lv2/midi/midi.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>
#include <lv2/parameters/parameters.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/units/lv2/Lv2Internal.h"

namespace units::lv2 {

namespace {
constexpr const char* kDoap = "http://usefulinc.com/ns/doap#";
constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";

Node uriNode(LilvWorld* world, const std::string& uri) { return Node(lilv_new_uri(world, uri.c_str())); }
}  // namespace

// Turns a null node into an empty string, so optional lilv results can be passed straight in. The
// text is a copy and outlives the node.
std::string nodeText(const LilvNode* node) {
  if (!node) return {};
  const char* text = lilv_node_as_string(node);
  return text ? text : std::string();
}

std::string missingFeatures(const LilvPlugin* plugin) {
  // What Lv2Unit gives every instance, and the features that only describe the
  // plug-in. Plain text, never destroyed: a scan may still run at exit.
  static constexpr std::string_view kProvided[] = {
      LV2_URID__map,        LV2_URID__unmap,             LV2_OPTIONS__options, LV2_BUF_SIZE__boundedBlockLength,
      LV2_WORKER__schedule, LV2_STATE__loadDefaultState, LV2_LOG__log,         LV2_CORE__hardRTCapable,
      LV2_CORE__isLive,     LV2_CORE__inPlaceBroken};
  // The caller owns this collection and has to free it; the nodes inside go with it, which is why
  // nodeText() copies them first. An empty result means nothing is missing. A plug-in that
  // requires the URID map and two unlisted features gets back just those two, joined by a comma.
  LilvNodes* required = lilv_plugin_get_required_features(plugin);
  std::string missing;
  LILV_FOREACH (nodes, it, required) {
    const std::string feature = nodeText(lilv_nodes_get(required, it));
    if (std::find(std::begin(kProvided), std::end(kProvided), feature) == std::end(kProvided))
      missing += (missing.empty() ? "" : ", ") + feature;
  }
  lilv_nodes_free(required);
  return missing;
}

std::string firstValueText(LilvWorld* world, const LilvNode* subject, const LilvNode* predicate) {
  // The null object is the wildcard: lilv returns one matching value as a new node, or null, which
  // ends up as an empty string.
  Node value(lilv_world_get(world, subject, predicate, nullptr));
  return nodeText(value);
}

// Takes no lock itself. The plug-in returned belongs to the world; it is null when no plug-in has
// this URI.
const LilvPlugin* Lv2World::Impl::pluginByUri(const std::string& uri) const {
  Node node(lilv_new_uri(world, uri.c_str()));
  return lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
}

Lv2World& Lv2World::shared() {
  // Lives for the whole run: plug-in instances and UIs made from it may be
  // released by threads still running at exit.
  static Lv2World* world = new Lv2World();
  return *world;
}

Lv2World::Lv2World(const std::string& lv2Path) : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.world = lilv_world_new();
  // The path has to be set before lilv_world_load_all(), which uses it to find the bundles.
  if (!lv2Path.empty()) {
    Node path(lilv_new_string(d.world, lv2Path.c_str()));
    lilv_world_set_option(d.world, LILV_OPTION_LV2_PATH, path);
  }
  lilv_world_load_all(d.world);
  LilvWorld* w = d.world;
  d.audioPort = uriNode(w, LV2_CORE__AudioPort);
  d.controlPort = uriNode(w, LV2_CORE__ControlPort);
  d.atomPort = uriNode(w, LV2_ATOM__AtomPort);
  d.cvPort = uriNode(w, LV2_CORE__CVPort);
  d.inputPort = uriNode(w, LV2_CORE__InputPort);
  d.outputPort = uriNode(w, LV2_CORE__OutputPort);
  d.midiEvent = uriNode(w, LV2_MIDI__MidiEvent);
  d.instrumentClass = uriNode(w, LV2_CORE__InstrumentPlugin);
  d.midiPluginClass = uriNode(w, LV2_CORE_PREFIX "MIDIPlugin");
  d.x11Ui = uriNode(w, LV2_UI__X11UI);
  d.preset = uriNode(w, LV2_PRESETS__Preset);
  d.label = uriNode(w, kRdfsLabel);
  d.rdfsLabel = uriNode(w, kRdfsLabel);
  d.project = uriNode(w, LV2_CORE__project);
  d.doapName = uriNode(w, std::string(kDoap) + "name");
  d.latency = uriNode(w, LV2_CORE__latency);
  d.reportsLatency = uriNode(w, LV2_CORE__reportsLatency);
  d.enabled = uriNode(w, LV2_CORE__enabled);
  d.freewheeling = uriNode(w, LV2_CORE__freeWheeling);
  d.toggled = uriNode(w, LV2_CORE__toggled);
  d.integer = uriNode(w, LV2_CORE__integer);
  d.enumeration = uriNode(w, LV2_CORE__enumeration);
  d.logarithmic = uriNode(w, LV2_PORT_PROPS__logarithmic);
  d.connectionOptional = uriNode(w, LV2_CORE__connectionOptional);
  d.stateState = uriNode(w, LV2_STATE__state);
  d.designation = uriNode(w, LV2_CORE__designation);
  d.unitsUnit = uriNode(w, LV2_UNITS__unit);
  d.unitsSymbol = uriNode(w, LV2_UNITS__symbol);
  d.sampleRate = uriNode(w, LV2_PARAMETERS__sampleRate);
}

Lv2World::~Lv2World() {
  // Nodes belong to the world: free them before it.
  Impl& d = *impl_;
  // Copied out because the Impl that holds this pointer is gone by the time the world is freed.
  LilvWorld* world = d.world;
  impl_.reset();
  lilv_world_free(world);
}

// Returns a copy made under the lock, so the caller can go on using it after the lock is released.
std::vector<Lv2PluginInfo> Lv2World::plugins() {
  std::lock_guard lock(impl_->mutex);
  scanLocked();
  return impl_->plugins;
}

std::vector<CodeCollision> Lv2World::collisions() {
  std::lock_guard lock(impl_->mutex);
  scanLocked();
  return impl_->collisions;
}

// All three codes must match. `info` may be null for a plain existence check, and is left
// untouched when nothing matches.
bool Lv2World::findPlugin(std::uint32_t type, std::uint32_t subtype, std::uint32_t manufacturer, Lv2PluginInfo* info) {
  std::lock_guard lock(impl_->mutex);
  scanLocked();
  for (const Lv2PluginInfo& plugin : impl_->plugins) {
    if (plugin.type == type && plugin.subtype == subtype && plugin.manufacturer == manufacturer) {
      if (info) *info = plugin;
      return true;
    }
  }
  return false;
}

// The caller must hold the mutex, since this fills the lists that the public queries share.
void Lv2World::scanLocked() {
  Impl& d = *impl_;
  if (d.scanned) return;
  d.scanned = true;
  LilvWorld* w = d.world;
  const LilvPlugins* all = lilv_world_get_all_plugins(w);
  std::vector<Lv2PluginInfo> found;
  LILV_FOREACH (plugins, it, all) {
    const LilvPlugin* plugin = lilv_plugins_get(all, it);
    if (!lilv_plugin_verify(plugin)) continue;
    // One this host cannot start is never offered.
    if (!missingFeatures(plugin).empty()) continue;
    Lv2PluginInfo info;
    info.uri = nodeText(lilv_plugin_get_uri(plugin));
    Node name(lilv_plugin_get_name(plugin));
    info.name = nodeText(name);
    // This is the bundle's URI as text, whereas the library URI below is decoded into a file path,
    // which lilv allocates and lilv_free() releases.
    info.bundlePath = nodeText(lilv_plugin_get_bundle_uri(plugin));
    if (const LilvNode* library = lilv_plugin_get_library_uri(plugin)) {
      char* path = lilv_file_uri_parse(lilv_node_as_uri(library), nullptr);
      info.binaryPath = path ? path : "";
      lilv_free(path);
    }

    Node project(lilv_plugin_get_project(plugin));
    Node authorName(lilv_plugin_get_author_name(plugin));
    if (project.get()) {
      info.makerUri = nodeText(project);
      info.makerName = firstValueText(w, project, d.doapName);
    }
    // The author fills the gaps a project leaves. For the URI the order is homepage, email, then
    // plain name, so an author with an email but no homepage is known by the email. The URI is an
    // input to assignCodes(); reordering these steps changes what the codes are made from.
    if (info.makerName.empty()) info.makerName = nodeText(authorName);
    if (info.makerUri.empty()) {
      Node homepage(lilv_plugin_get_author_homepage(plugin));
      Node email(lilv_plugin_get_author_email(plugin));
      info.makerUri = homepage.get() ? nodeText(homepage) : email.get() ? nodeText(email) : nodeText(authorName);
    }

    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
    for (std::uint32_t i = 0; i < ports; ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
      // A port that is not an input counts as an output; control and CV ports match neither branch
      // and are not counted.
      const bool input = lilv_port_is_a(plugin, port, d.inputPort);
      if (lilv_port_is_a(plugin, port, d.audioPort)) {
        (input ? info.audioInputs : info.audioOutputs)++;
      } else if (lilv_port_is_a(plugin, port, d.atomPort) && lilv_port_supports_event(plugin, port, d.midiEvent)) {
        (input ? info.midiInput : info.midiOutput) = true;
      }
    }

    const LilvNode* pluginClass = lilv_plugin_class_get_uri(lilv_plugin_get_class(plugin));
    // The order of these tests matters. A declared instrument stays one even if it also has audio
    // inputs. An undeclared plug-in with MIDI in, no audio in and two audio outs is taken as an
    // instrument too. With two audio ins and outs, MIDI input decides between "aumf" and "aufx".
    // MIDI in and out without audio gives "aumi".
    if (lilv_node_equals(pluginClass, d.instrumentClass) ||
        (info.midiInput && info.audioInputs == 0 && info.audioOutputs > 0)) {
      info.kind = Lv2PluginInfo::Kind::Instrument;
      info.type = codeFromText("aumu");
    } else if (info.audioInputs > 0 && info.audioOutputs > 0) {
      info.kind = info.midiInput ? Lv2PluginInfo::Kind::MusicEffect : Lv2PluginInfo::Kind::Effect;
      info.type = info.midiInput ? codeFromText("aumf") : codeFromText("aufx");
    } else if (info.midiInput && info.midiOutput && info.audioInputs == 0 && info.audioOutputs == 0) {
      info.kind = Lv2PluginInfo::Kind::MidiEffect;
      info.type = codeFromText("aumi");
    } else {
      continue;  // analysers, generators without notes: nothing the graph places
    }

    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    LILV_FOREACH (uis, u, uis) {
      if (lilv_ui_is_a(lilv_uis_get(uis, u), d.x11Ui)) info.hasX11Ui = true;
    }
    lilv_uis_free(uis);
    found.push_back(std::move(info));
  }

  std::vector<CodeRequest> requests;
  requests.reserve(found.size());
  // Requests keep the order of `found`, so codes[i] below belongs to found[i].
  for (const Lv2PluginInfo& info : found) requests.push_back({info.type, info.uri, info.makerUri});
  d.collisions.clear();
  std::vector<AssignedCodes> codes = assignCodes(requests, &d.collisions);
  for (std::size_t i = 0; i < found.size(); ++i) {
    found[i].subtype = codes[i].subtype;
    found[i].manufacturer = codes[i].manufacturer;
  }
  d.plugins = std::move(found);
}

}  // namespace units::lv2
