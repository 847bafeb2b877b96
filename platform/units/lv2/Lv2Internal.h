#pragma once
// Inside the LV2 layer only: the lilv world behind Lv2World and the URIs the
// layer asks about. Never included outside platform/units/lv2.

#include <lilv/lilv.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/units/lv2/Lv2World.h"

namespace units::lv2 {

// A lilv node freed with its owner.
class Node {
 public:
  Node() = default;
  explicit Node(LilvNode* node) : node_(node) {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  Node(Node&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
  Node& operator=(Node&& other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }
  ~Node() { lilv_node_free(node_); }
  const LilvNode* get() const { return node_; }
  operator const LilvNode*() const { return node_; }

 private:
  LilvNode* node_ = nullptr;
};

// The text of a node, empty for none.
std::string nodeText(const LilvNode* node);
// The text of the first value of (subject, predicate), empty for none. Caller holds the world's lock.
std::string firstValueText(LilvWorld* world, const LilvNode* subject, const LilvNode* predicate);

// The features a plug-in requires that this host does not give, joined by
// ", "; empty when it has all it needs. Caller holds the world's lock.
std::string missingFeatures(const LilvPlugin* plugin);

struct Lv2World::Impl {
  std::mutex mutex;  // every lilv call on this world, and the fields below
  LilvWorld* world = nullptr;
  Node audioPort, controlPort, atomPort, cvPort, inputPort, outputPort, midiEvent, instrumentClass, midiPluginClass,
      x11Ui, preset, label, project, doapName, latency, reportsLatency, enabled, freewheeling, toggled, integer,
      enumeration, logarithmic, connectionOptional, stateState, designation, unitsUnit, unitsSymbol, sampleRate, rdfsLabel;
  bool scanned = false;
  std::vector<Lv2PluginInfo> plugins;
  std::vector<CodeCollision> collisions;

  const LilvPlugin* pluginByUri(const std::string& uri) const;
};

}  // namespace units::lv2
