#pragma once
// The graph the engine builds, for benchmarks: the General MIDI instrument
// into the main mixer, the silent input branch (varispeed into the metered
// input mixer) on its second bus, the main mixer through four LV2 effects into
// the metered output mixer, and a test output. 128 frames at 48 kHz; and the
// played pattern both the host and the bare loop render.

#include <cstdint>
#include <memory>
#include <string>

#include "bench/MdaChain.h"
#include "platform/units/BuiltInComponents.h"
#include "platform/units/GeneralMidiUnit.h"
#include "platform/units/Graph.h"
#include "platform/units/MixerUnit.h"
#include "platform/units/VarispeedUnit.h"
#include "platform/units/lv2/Lv2AudioUnit.h"
#include "platform/units/lv2/Lv2World.h"
#include "tests/units/TestOutputUnit.h"

namespace benchrig {

constexpr double kRate = 48000;
constexpr std::uint32_t kFrames = 128;
constexpr double kPeriodNs = kFrames * 1e9 / kRate;

inline std::shared_ptr<units::AudioUnit> prepared(std::unique_ptr<units::AudioUnit> unit) {
  if (!unit) return nullptr;
  unit->setStreamFormat(units::Scope::Output, 0, {kRate, 2});
  unit->setMaximumFramesPerSlice(4096);
  return std::shared_ptr<units::AudioUnit>(std::move(unit));
}

inline std::shared_ptr<units::AudioUnit> lv2Effect(const std::string& uri) {
  static units::ComponentRegistry registry;
  static bool loaded = false;
  if (!loaded) {
    units::lv2::registerLv2Components(units::lv2::Lv2World::shared(), registry);
    loaded = true;
  }
  for (const auto& c : registry.components())
    if (auto* l = dynamic_cast<const units::lv2::Lv2Component*>(c.get()); l && l->info().uri == uri)
      return prepared(c->instantiate(nullptr, nullptr));
  return nullptr;
}

struct Rig {
  units::Graph graph;
  std::shared_ptr<testsupport::TestOutputUnit> output = std::make_shared<testsupport::TestOutputUnit>();
  std::shared_ptr<units::AudioUnit> instrument;
  units::Graph::NodeId instrumentNode = 0, mixerNode = 0;
  int effects = 0;

  // Without `instrument` the General MIDI instrument plays.
  explicit Rig(bool withEffects, std::unique_ptr<units::AudioUnit> played = nullptr) {
    using units::Scope;
    output->setStreamFormat(Scope::Output, 0, {kRate, 2});
    auto mixer = std::make_shared<units::MixerUnit>(), outMixer = std::make_shared<units::MixerUnit>(),
         inMixer = std::make_shared<units::MixerUnit>();
    for (auto& m : {mixer, outMixer, inMixer}) {
      m->setStreamFormat(Scope::Output, 0, {kRate, 2});
      m->setMaximumFramesPerSlice(4096);
    }
    mixer->setElementCount(Scope::Input, 2);
    outMixer->setMeteringMode(true);
    inMixer->setMeteringMode(true);
    const auto out = graph.addNode(output);
    mixerNode = graph.addNode(mixer);
    const auto outMix = graph.addNode(outMixer), inMix = graph.addNode(inMixer);
    const auto varispeed = graph.addNode(prepared(std::make_unique<units::VarispeedUnit>()));
    instrument = prepared(played ? std::move(played) : std::make_unique<units::GeneralMidiUnit>());
    instrumentNode = graph.addNode(instrument);
    graph.connect(instrumentNode, 0, mixerNode, 0);
    graph.connect(varispeed, 0, inMix, 0);
    graph.connect(inMix, 0, mixerNode, 1);
    units::Graph::NodeId previous = mixerNode;
    if (withEffects)
      for (const char* uri : kEffects)
        if (auto e = lv2Effect(uri)) {
          const auto id = graph.addNode(e);
          graph.connect(previous, 0, id, 0);
          previous = id;
          ++effects;
        }
    graph.connect(previous, 0, outMix, 0);
    graph.connect(outMix, 0, out, 0);
    graph.initialize();
    graph.start();
  }
};

// A player's pattern, one bar of 96 periods (about a quarter of a second)
// repeated: a C-E-G chord held, then a run of single notes, each released.
// `event(status, key, velocity)` is called for what starts period `period`.
template <class Event>
void playedPattern(std::uint64_t period, Event&& event) {
  const std::uint64_t p = period % 96;
  if (p == 0)
    for (std::uint8_t key : {60, 64, 67}) event(0x90, key, 100);
  if (p == 40)
    for (std::uint8_t key : {60, 64, 67}) event(0x80, key, 0);
  static constexpr std::uint8_t kRun[] = {72, 74, 76, 77};
  if (p >= 48 && (p - 48) % 12 == 0) event(0x90, kRun[(p - 48) / 12], 90);
  if (p >= 56 && (p - 56) % 12 == 0) event(0x80, kRun[(p - 56) / 12], 0);
}

}  // namespace benchrig
