#pragma once
// Inside the unit layer: what the render thread reads of a graph. Made whole on
// a control thread, never changed once published, freed on a control thread.

#include <memory>
#include <vector>

#include "platform/units/AudioUnit.h"

namespace units {

struct RenderPlan {
  struct Step {
    AudioUnit* unit = nullptr;
    std::uint32_t inputBegin = 0;  // into inputBuses
    std::uint32_t inputCount = 0;
    AudioBus output;
  };
  // Keeps every unit the steps name alive for as long as the plan lives.
  std::vector<std::shared_ptr<AudioUnit>> units;
  // In render order: every unit before those it feeds.
  std::vector<Step> steps;
  std::vector<AudioBus> inputBuses;
  std::vector<float*> channelPointers;
  std::vector<std::unique_ptr<float[]>> buffers;
  // What feeds the output node's input; no channels when nothing does.
  AudioBus sink;
};

}  // namespace units
