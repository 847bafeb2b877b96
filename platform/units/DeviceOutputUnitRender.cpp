// The output unit's render thread: no lock, no allocation, no log.
#include <algorithm>
#include <cstring>

#include "platform/base/HostClock.h"
#include "platform/units/DeviceOutputUnit.h"

namespace units {

std::int32_t DeviceOutputUnit::render(const RenderContext& context, const FrameMidiEvent*, std::uint32_t) {
  RenderSource* source = source_.load(std::memory_order_acquire);
  if (source) {
    source->pull(context);
  } else {
    for (std::uint32_t c = 0; c < context.output.channelCount; ++c)
      std::memset(context.output.channels[c], 0, sizeof(float) * context.frames);
  }
  return status::kNoErr;
}

void DeviceOutputUnit::renderDevicePeriod(float* device, std::uint32_t frames, std::uint32_t deviceChannels,
                                          std::uint64_t playOut) {
  const double nanosPerFrame = 1e9 / renderRate_;
  if (cycleClock_) followCycleClock(playOut);
  std::uint32_t done = 0;
  while (done < frames) {
    const std::uint32_t n = std::min(frames - done, sliceFrames_);
    // Render times follow one another at exactly the slice length; a late
    // period (an under-run, a suspend) starts the timeline again.
    const std::uint64_t now = base::hostTimeNow();
    const auto slack = static_cast<std::uint64_t>(2.0 * n * nanosPerFrame) + 1;
    if (!cycleClock_ && (!anchored_ || steadyTime_ + slack < now || steadyTime_ > now + slack)) {
      steadyTime_ = now;
      anchored_ = true;
    }
    RenderContext context;
    context.hostTime = steadyTime_;
    context.playOutHostTime = playOut + static_cast<std::uint64_t>(done * nanosPerFrame);
    context.frames = n;
    context.sampleRate = renderRate_;
    context.output = AudioBus{planarChannels_, renderChannels_};
    process(context);

    for (std::uint32_t i = 0; i < renderChannels_; ++i) {
      const std::int32_t target = renderMap_[i];
      if (target < 0 || static_cast<std::uint32_t>(target) >= deviceChannels) continue;
      const float* in = planarChannels_[i];
      float* out = device + std::size_t(done) * deviceChannels + target;
      for (std::uint32_t f = 0; f < n; ++f) out[std::size_t(f) * deviceChannels] += in[f];
    }
    steadyTime_ += static_cast<std::uint64_t>(n * nanosPerFrame);
    done += n;
  }
}

void DeviceOutputUnit::followCycleClock(std::uint64_t playOut) {
  // A render is never called before its cycle starts, only late: the most the
  // play-out time ever ran ahead of the render's call is the distance from a
  // cycle's start to its play-out. A clock that strays from the host's by more
  // than a second is measured again.
  const std::uint64_t now = base::hostTimeNow();
  const std::uint64_t lead = playOut > now ? playOut - now : 0;
  const std::uint64_t renderTime = playOut - std::min(playOut, playOutLead_);
  if (!anchored_ || renderTime + kCycleClockStray < now || renderTime > now + kCycleClockStray) {
    playOutLead_ = lead;
    anchored_ = true;
  }
  playOutLead_ = std::max(playOutLead_, lead);
  steadyTime_ = playOut - playOutLead_;
}

}  // namespace units
