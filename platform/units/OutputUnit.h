#pragma once
// The output unit: the end of a graph, playing to an audio device. Its render
// thread is the device's; every period it pulls the graph's output through the
// RenderSource and plays it through the channel map. Implemented over
// platform/audio; tests drive an in-process output period by period.
//
// Control calls (device, buffer size, channel map, start, stop) come from one
// control thread at a time; `start` and `stop` are not called from the render
// thread.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/audio/SampleConversion.h"
#include "platform/units/AudioUnit.h"

namespace units {

// What the output pulls each period: the graph. Render thread.
class RenderSource {
 public:
  virtual ~RenderSource() = default;
  // Fills `output` (its channel count is the output unit's input format)
  // for the period the context describes; the context has no inputs.
  virtual void pull(const RenderContext& context) = 0;
};

struct OutputLatencyFrames {
  std::uint32_t bufferFrames = 0;
  std::uint32_t safetyOffsetFrames = 0;
  std::uint32_t latencyFrames = 0;
};

class OutputUnit : public AudioUnit {
 public:
  using AudioUnit::AudioUnit;

  // The device to play to, by the audio layer's numeric id (0: the system
  // default). Answers kInvalidPropertyValue for an unknown device.
  virtual std::int32_t setDeviceId(std::uint32_t deviceId) = 0;
  virtual std::uint32_t deviceId() const = 0;
  // The period in frames asked of the device.
  virtual std::int32_t setBufferFrames(std::uint32_t frames) = 0;
  virtual std::uint32_t bufferFrames() const = 0;
  // Device channel of each output channel (-1: not played): {0, 1} plays the
  // stereo pair on the device's first two channels. Answers the status of the
  // write; kInvalidPropertyValue for a channel the device does not have.
  virtual std::int32_t setChannelMap(const std::vector<std::int32_t>& map) = 0;
  virtual std::vector<std::int32_t> channelMap() const = 0;
  virtual OutputLatencyFrames latency() const = 0;
  // The device's under-runs since the unit was made (0 for outputs without a device).
  virtual std::uint64_t underruns() const { return 0; }
  // While it plays: the period of a device that sets its rate and period
  // itself (a sound server), whatever was asked; 0 otherwise.
  virtual std::uint32_t periodSetByDevice() const { return 0; }

  // Starts pulling from `source` on the device's render thread; the source
  // stays in use until `stopOutput` returns.
  virtual std::int32_t startOutput(RenderSource* source) = 0;
  // Returns after the last pull.
  virtual void stopOutput() = 0;
  virtual bool isOutputRunning() const = 0;

  // Called once, off the render thread, when the device is lost for good.
  using FailureHandler = std::function<void(std::int32_t status)>;
  virtual void setFailureHandler(FailureHandler handler) = 0;

  // Samples the device could not take as rendered, since the unit was made:
  // not finite (played as 0) or beyond full scale (clamped). Any thread.
  virtual audio::SampleFaults sampleFaults() const { return {}; }

 protected:
  // An output unit renders nothing itself: it pulls.
  std::int32_t render(const RenderContext&, const FrameMidiEvent*, std::uint32_t) override { return status::kNoErr; }
};

}  // namespace units
