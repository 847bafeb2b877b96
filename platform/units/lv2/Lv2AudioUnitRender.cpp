// The render path of an LV2 unit: the unit interface's buffers and events
// handed to the plug-in. Render thread: no locks, no allocation, no logging.

#include <algorithm>

#include "platform/units/lv2/Lv2AudioUnit.h"
#include "platform/units/lv2/Lv2TimePosition.h"

namespace units::lv2 {

std::int32_t Lv2AudioUnit::render(const RenderContext& context, const FrameMidiEvent* events,
                                  std::uint32_t eventCount) {
  const std::uint32_t count = std::min<std::uint32_t>(eventCount, kMaxEventsPerPeriod);
  for (std::uint32_t i = 0; i < count; ++i) {
    events_[i].frame = events[i].frame;
    events_[i].bytes[0] = events[i].status;
    events_[i].bytes[1] = events[i].data1;
    events_[i].bytes[2] = events[i].data2;
    // Program changes and channel pressure carry one data byte.
    const std::uint8_t kind = events[i].status & 0xf0;
    events_[i].size = kind == 0xc0 || kind == 0xd0 ? 2 : 3;
  }
  std::uint32_t inputCount = 0;
  if (context.inputBusCount > 0 && context.inputs) {
    inputCount = std::min<std::uint32_t>(context.inputs[0].channelCount, std::size(inputs_));
    for (std::uint32_t c = 0; c < inputCount; ++c) inputs_[c] = context.inputs[0].channels[c];
  }
  Lv2Transport transport;
  const bool timed = readTransport(hostCallbacks(), &transport);
  unit_->render(context.frames, inputs_, inputCount, context.output.channels, context.output.channelCount, events_,
                count, timed ? &transport : nullptr);
  return status::kNoErr;
}

}  // namespace units::lv2
