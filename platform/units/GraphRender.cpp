// The graph's render-thread side: no locks, no allocation, no logging.
#include <algorithm>
#include <cstring>

#include "platform/units/Graph.h"
#include "platform/units/RenderPlan.h"

namespace units {

void Graph::pull(const RenderContext& context) {
  // Taken once per period, so every piece of a long period goes through the same plan.
  const RenderPlan* plan = plans_.acquire();
  const AudioBus& out = context.output;
  if (!plan || plan->sink.channelCount == 0) {
    for (std::uint32_t c = 0; c < out.channelCount; ++c)
      if (out.channels[c]) std::memset(out.channels[c], 0, sizeof(float) * context.frames);
    return;
  }
  std::uint32_t done = 0;
  while (done < context.frames) {
    // The plan's buffers hold kPlanFrames frames, so a period of 10000 is rendered as 4096, 4096
    // and 1808.
    const std::uint32_t frames = std::min(context.frames - done, kPlanFrames);
    // Nanoseconds from the period's start to this piece: 4096 frames at 48000 Hz give 85333333.
    const auto offset = static_cast<std::uint64_t>(done * 1e9 / context.sampleRate);
    RenderContext c;
    c.hostTime = context.hostTime + offset;
    c.playOutHostTime = context.playOutHostTime ? context.playOutHostTime + offset : 0;
    c.frames = frames;
    c.sampleRate = context.sampleRate;
    // The steps are ordered sources first, so each unit finds its inputs already rendered for this
    // piece.
    for (const auto& step : plan->steps) {
      c.inputs = plan->inputBuses.data() + step.inputBegin;
      c.inputBusCount = step.inputCount;
      c.output = step.output;
      step.unit->process(c);
    }
    const AudioBus& sink = plan->sink;
    for (std::uint32_t ch = 0; ch < out.channelCount; ++ch) {
      if (!out.channels[ch]) continue;
      // Output channels beyond the sink's last repeat that last one: a mono sink fills both sides
      // of a stereo output.
      const float* src = sink.channels[std::min(ch, sink.channelCount - 1)];
      std::memcpy(out.channels[ch] + done, src, sizeof(float) * frames);
    }
    done += frames;
  }
}

}  // namespace units
