#pragma once
// A processing graph: nodes (units), connections from a node's output bus to
// another node's input bus, and an output node that pulls the rest. The
// render thread reads an immutable render plan: every change is applied to
// the graph's model and takes effect at `update`, which publishes a new plan
// and waits until the render thread has taken it. Old plans, and the units
// only they still hold, are freed on the control thread, never the render
// thread.
//
// Threads: every call but `pull` may come from any control thread (the main
// thread, the engine queue); they are serialised by the graph's lock, which
// the render thread never takes. `pull` is the render thread's.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/RenderPlanPublisher.h"
#include "platform/units/OutputUnit.h"

namespace units {

struct RenderPlan;

class Graph : public RenderSource {
 public:
  using NodeId = std::int32_t;  // > 0; 0 is no node
  // The largest frame count a plan renders in one go; longer periods are cut.
  static constexpr std::uint32_t kPlanFrames = 4096;
  // How long `update` waits for the render thread to take a plan.
  static constexpr std::chrono::milliseconds kUpdateTimeout{1000};

  Graph();
  ~Graph() override;
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  // Adds a unit; the graph shares it until the node is removed and no plan
  // holds it. The first output unit added becomes the graph's output node.
  NodeId addNode(std::shared_ptr<AudioUnit> unit);
  std::int32_t removeNode(NodeId node);
  std::shared_ptr<AudioUnit> unit(NodeId node) const;
  std::vector<NodeId> nodes() const;
  NodeId outputNode() const;

  // One source per input bus. kInvalidGraph for unknown nodes, a bus taken
  // already, or a connection that would make a cycle.
  std::int32_t connect(NodeId source, std::uint32_t sourceBus, NodeId destination, std::uint32_t destinationBus);
  std::int32_t disconnect(NodeId destination, std::uint32_t destinationBus);
  void clearConnections();
  // The source feeding an input bus, 0 when none.
  NodeId sourceOf(NodeId destination, std::uint32_t destinationBus) const;

  // Initialises every unit (and, from then on, each unit at the update that
  // first renders it) and publishes the first plan. A unit that fails to
  // initialise is left out of the plan, passing on what feeds its input bus 0,
  // and neither stops the others nor fails the call.
  std::int32_t initialize();
  void uninitialize();
  bool isInitialized() const;
  // Puts the changes since the last plan in force: initialises new units (as
  // above), publishes a new plan and, while the output renders, waits until the
  // render thread has taken it (kInstanceTimedOut when it does not within
  // kUpdateTimeout). With no render running, an output that has failed
  // included, the plan is in force at once.
  std::int32_t update();

  // Starts the output node pulling from this graph; kNoConnection without an
  // output node, kUninitialized before `initialize`.
  std::int32_t start();
  void stop();
  bool isRunning() const;

  // One line per node and connection (for the log).
  std::string describe() const;

  // Render thread: one period of the output node's input, rendered through
  // the plan in force.
  void pull(const RenderContext& context) override;

 private:
  struct Node {
    NodeId id;
    std::shared_ptr<AudioUnit> unit;
  };
  struct Connection {
    NodeId source;
    std::uint32_t sourceBus;
    NodeId destination;
    std::uint32_t destinationBus;
  };
  const Node* findLocked(NodeId node) const;
  bool reachesLocked(NodeId from, NodeId to) const;
  void initializeUnitsLocked();
  std::int32_t publishLocked();
  // Started and its output's render thread still running.
  bool renderingLocked() const;
  std::unique_ptr<const RenderPlan> buildPlanLocked() const;

  mutable std::mutex mutex_;
  std::vector<Node> nodes_;
  std::vector<Connection> connections_;
  NodeId nextId_ = 1;
  NodeId output_ = 0;
  bool initialized_ = false;
  bool running_ = false;
  base::RenderPlanPublisher<RenderPlan> plans_;
};

}  // namespace units
