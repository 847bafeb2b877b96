/*
 * Keeps the editable model of the graph, its nodes and connections, and turns it into the render
 * plans the audio thread follows. Edits touch the model alone; initialize and update then start
 * the units, build a plan by walking back from the output node, publish it and wait for it to be
 * taken. One mutex guards the model, and the methods ending in Locked expect it to be held. It is
 * released around starting and stopping the output. A plan shares ownership of its units, so a
 * removed node can go on sounding until a later plan replaces it.
 */
#include "platform/units/Graph.h"

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "platform/units/RenderPlan.h"

namespace units {

Graph::Graph() = default;

Graph::~Graph() { stop(); }

Graph::NodeId Graph::addNode(std::shared_ptr<AudioUnit> unit) {
  if (!unit) return 0;
  std::lock_guard lock(mutex_);
  const NodeId id = nextId_++;
  // The cast is tested here once, which is what lets the later code use static_cast on the output
  // node's unit.
  if (!output_ && unit->description().type == kTypeOutput && dynamic_cast<OutputUnit*>(unit.get())) output_ = id;
  nodes_.push_back({id, std::move(unit)});
  return id;
}

std::int32_t Graph::removeNode(NodeId node) {
  std::lock_guard lock(mutex_);
  if (!findLocked(node)) return status::kInvalidGraph;
  // A running output must be stopped first, because stop finds the unit to halt through output_.
  if (node == output_ && running_) return status::kCannotDoInCurrentContext;
  std::erase_if(connections_, [node](const Connection& c) { return c.source == node || c.destination == node; });
  std::erase_if(nodes_, [node](const Node& n) { return n.id == node; });
  // With the place free, the next output unit passed to addNode takes it.
  if (node == output_) output_ = 0;
  return status::kNoErr;
}

std::shared_ptr<AudioUnit> Graph::unit(NodeId node) const {
  std::lock_guard lock(mutex_);
  const Node* n = findLocked(node);
  return n ? n->unit : nullptr;
}

std::vector<Graph::NodeId> Graph::nodes() const {
  std::lock_guard lock(mutex_);
  std::vector<NodeId> ids;
  for (const auto& n : nodes_) ids.push_back(n.id);
  return ids;
}

Graph::NodeId Graph::outputNode() const {
  std::lock_guard lock(mutex_);
  return output_;
}

const Graph::Node* Graph::findLocked(NodeId node) const {
  for (const auto& n : nodes_)
    if (n.id == node) return &n;
  return nullptr;
}

// True when `from` feeds `to`, directly or through other nodes.
bool Graph::reachesLocked(NodeId from, NodeId to) const {
  // A node reaches itself, so connecting a unit to its own input counts as a cycle. The recursion
  // ends because connect admits no cycles.
  if (from == to) return true;
  for (const auto& c : connections_)
    if (c.source == from && reachesLocked(c.destination, to)) return true;
  return false;
}

std::int32_t Graph::connect(NodeId source, std::uint32_t sourceBus, NodeId destination,
                            std::uint32_t destinationBus) {
  std::lock_guard lock(mutex_);
  const Node* src = findLocked(source);
  const Node* dst = findLocked(destination);
  if (!src || !dst) return status::kInvalidGraph;
  // Units render one output bus.
  if (sourceBus != 0) return status::kInvalidElement;
  std::uint32_t buses = 0;
  dst->unit->elementCount(Scope::Input, &buses);
  if (destinationBus >= buses) return status::kInvalidElement;
  for (const auto& c : connections_)
    if (c.destination == destination && c.destinationBus == destinationBus) return status::kInvalidGraph;
  // The new connection would close a loop if the destination already feeds the source: with 1 => 2
  // => 3 in place, 3 => 1 is refused because 1 reaches 3.
  if (reachesLocked(destination, source)) return status::kInvalidGraph;
  connections_.push_back({source, sourceBus, destination, destinationBus});
  return status::kNoErr;
}

std::int32_t Graph::disconnect(NodeId destination, std::uint32_t destinationBus) {
  std::lock_guard lock(mutex_);
  const auto before = connections_.size();
  std::erase_if(connections_, [&](const Connection& c) {
    return c.destination == destination && c.destinationBus == destinationBus;
  });
  // Disconnecting a bus that had no source is no fault.
  return findLocked(destination) || before != connections_.size() ? status::kNoErr : status::kInvalidGraph;
}

void Graph::clearConnections() {
  std::lock_guard lock(mutex_);
  connections_.clear();
}

Graph::NodeId Graph::sourceOf(NodeId destination, std::uint32_t destinationBus) const {
  std::lock_guard lock(mutex_);
  for (const auto& c : connections_)
    if (c.destination == destination && c.destinationBus == destinationBus) return c.source;
  return 0;
}

std::int32_t Graph::initialize() {
  std::lock_guard lock(mutex_);
  if (initialized_) return status::kNoErr;
  initializeUnitsLocked();
  initialized_ = true;
  return publishLocked();
}

void Graph::uninitialize() {
  stop();
  std::lock_guard lock(mutex_);
  if (!initialized_) return;
  initialized_ = false;
  // An empty plan has no steps and a sink without channels, so nothing in force refers to the
  // units uninitialised below. The output was stopped above, so renderStopped takes the place of a
  // wait.
  plans_.publish(std::make_unique<RenderPlan>());
  plans_.renderStopped();
  for (const auto& n : nodes_) n.unit->uninitialize();
}

bool Graph::isInitialized() const {
  std::lock_guard lock(mutex_);
  return initialized_;
}

std::int32_t Graph::update() {
  std::lock_guard lock(mutex_);
  if (!initialized_) return status::kNoErr;  // takes effect at initialize
  // Must come before publishing: buildPlanLocked gives a step only to units that are initialised
  // by then.
  initializeUnitsLocked();
  return publishLocked();
}

void Graph::initializeUnitsLocked() {
  // A unit that cannot start stays out of the plan (and is tried again at the
  // next update); it never keeps the others from playing.
  for (const auto& n : nodes_) n.unit->initialize();
}

bool Graph::renderingLocked() const {
  if (!running_) return false;
  const Node* out = findLocked(output_);
  // running_ records only that start succeeded; the output itself knows whether its render thread
  // is still alive.
  return out && static_cast<const OutputUnit*>(out->unit.get())->isOutputRunning();
}

// Waits with the graph's lock held, so other control calls can block for up to kUpdateTimeout. The
// render thread never takes that lock and can still pick up the plan.
std::int32_t Graph::publishLocked() {
  const std::uint64_t generation = plans_.publish(buildPlanLocked());
  // An output whose render thread has ended (a lost device) takes no plan:
  // nothing waits for it.
  const bool taken = plans_.waitUntilAcknowledged(generation, kUpdateTimeout, [this] { return renderingLocked(); });
  if (taken) return status::kNoErr;
  // Tells a render that is alive but late, which is an error, from one that ended during the wait,
  // after which the plan counts as in force.
  if (renderingLocked()) return status::kInstanceTimedOut;
  plans_.renderStopped();
  return status::kNoErr;
}

std::unique_ptr<const RenderPlan> Graph::buildPlanLocked() const {
  auto plan = std::make_unique<RenderPlan>();
  const Node* out = findLocked(output_);
  NodeId sinkSource = 0;
  for (const auto& c : connections_)
    if (c.destination == output_ && c.destinationBus == 0) sinkSource = c.source;
  // Without an output or a source for its bus 0 the plan stays empty, and pull plays silence.
  if (!out || !sinkSource) return plan;

  // Depth first from what feeds the output: each unit after its sources.
  std::vector<NodeId> order;
  std::function<void(NodeId)> visit = [&](NodeId id) {
    // A unit feeding several others is listed once and they share its buffers: if 1 feeds 2 and 3,
    // and both feed 4, the order is 1, 2, 3, 4.
    if (std::find(order.begin(), order.end(), id) != order.end()) return;
    for (const auto& c : connections_)
      if (c.destination == id) visit(c.source);
    order.push_back(id);
  };
  visit(sinkSource);

  std::map<NodeId, std::uint32_t> channelsOf;
  std::size_t totalChannels = 0;
  for (NodeId id : order) {
    const Node* n = findLocked(id);
    if (!n->unit->isInitialized()) continue;
    StreamFormat format;
    // A unit that cannot tell its output format is given two channels.
    if (n->unit->streamFormat(Scope::Output, 0, &format) != status::kNoErr) format.channels = 2;
    channelsOf[id] = format.channels;
    totalChannels += format.channels;
  }
  // Pointers into channelPointers are kept: it never grows past this.
  plan->channelPointers.reserve(totalChannels);
  std::map<NodeId, AudioBus> outputOf;
  auto inputOf = [&](NodeId id, std::uint32_t bus) {
    // The source's entry is already filled in, because order puts sources first. A bus with no
    // source gets an empty AudioBus.
    for (const auto& c : connections_)
      if (c.destination == id && c.destinationBus == bus) return outputOf[c.source];
    return AudioBus{};
  };
  for (NodeId id : order) {
    const Node* n = findLocked(id);
    // A unit left out passes on what feeds its first input, so a chain plays around it.
    if (!n->unit->isInitialized()) {
      outputOf[id] = inputOf(id, 0);
      continue;
    }
    // The address of this unit's first channel pointer, taken before the pointers are added: after
    // a stereo unit, the next one starts at data() + 2. Growing past the reserved size would leave
    // the earlier buses dangling.
    float* const* first = plan->channelPointers.data() + plan->channelPointers.size();
    for (std::uint32_t c = 0; c < channelsOf[id]; ++c) {
      plan->buffers.push_back(std::make_unique<float[]>(kPlanFrames));
      plan->channelPointers.push_back(plan->buffers.back().get());
    }
    outputOf[id] = {first, channelsOf[id]};
    std::uint32_t buses = 0;
    n->unit->elementCount(Scope::Input, &buses);
    RenderPlan::Step step;
    step.unit = n->unit.get();
    // Kept as an index, since inputBuses may move as it grows; pull turns it into a pointer.
    step.inputBegin = static_cast<std::uint32_t>(plan->inputBuses.size());
    step.inputCount = buses;
    for (std::uint32_t b = 0; b < buses; ++b) plan->inputBuses.push_back(inputOf(id, b));
    step.output = outputOf[id];
    plan->steps.push_back(step);
    // The step holds a bare pointer; this shared one keeps the unit alive for as long as the plan
    // exists, even after removeNode.
    plan->units.push_back(n->unit);
  }
  // The output gets no step, since it pulls the plan instead of being run by it, but it is kept
  // alive in the same way.
  plan->units.push_back(out->unit);
  plan->sink = outputOf[sinkSource];
  return plan;
}

std::int32_t Graph::start() {
  std::shared_ptr<AudioUnit> out;
  {
    std::lock_guard lock(mutex_);
    if (!initialized_) return status::kUninitialized;
    if (running_) return status::kNoErr;
    const Node* n = findLocked(output_);
    if (!n) return status::kNoConnection;
    // The copy keeps the unit alive once the lock is released.
    out = n->unit;
  }
  // Started outside the lock: the output's first pulls must not wait for it.
  const std::int32_t result = static_cast<OutputUnit*>(out.get())->startOutput(this);
  if (result == status::kNoErr) {
    std::lock_guard lock(mutex_);
    running_ = true;
  }
  return result;
}

void Graph::stop() {
  std::shared_ptr<AudioUnit> out;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    const Node* n = findLocked(output_);
    if (n) out = n->unit;
  }
  // The output is stopped before renderStopped, which tells the publisher that no render is using
  // a plan any more.
  if (out) static_cast<OutputUnit*>(out.get())->stopOutput();
  std::lock_guard lock(mutex_);
  running_ = false;
  plans_.renderStopped();
}

bool Graph::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::string Graph::describe() const {
  std::lock_guard lock(mutex_);
  std::ostringstream out;
  out << "Graph: " << nodes_.size() << " nodes, " << connections_.size() << " connections"
      << (initialized_ ? ", initialized" : "") << (running_ ? ", running" : "") << "\n";
  // Read under a single lock, so the lines agree with the counts above.
  for (const auto& n : nodes_)
    out << "  node " << n.id << " '" << n.unit->identity() << "' " << n.unit->name() << (n.id == output_ ? " (output)" : "")
        << "\n";
  for (const auto& c : connections_)
    out << "  node " << c.source << " bus " << c.sourceBus << " => node " << c.destination << " bus "
        << c.destinationBus << "\n";
  return out.str();
}

}  // namespace units
