#pragma once
// An output unit that a test drives period by period: each `renderPeriod`
// pulls one period from the graph into a stereo buffer, as a device's render
// thread would, with host times on a steady timeline.

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/units/OutputUnit.h"

namespace testsupport {

class TestOutputUnit : public units::OutputUnit {
 public:
  TestOutputUnit() : OutputUnit({units::kTypeOutput, units::fourCC("test"), units::fourCC("tlvn")}, "Test Output") {}

  std::int32_t setDeviceId(std::uint32_t id) override { return device_ = id, 0; }
  std::uint32_t deviceId() const override { return device_; }
  std::int32_t setBufferFrames(std::uint32_t frames) override { return buffer_ = frames, 0; }
  std::uint32_t bufferFrames() const override { return buffer_; }
  std::int32_t setChannelMap(const std::vector<std::int32_t>& map) override { return map_ = map, 0; }
  std::vector<std::int32_t> channelMap() const override { return map_; }
  units::OutputLatencyFrames latency() const override { return {buffer_, 0, 0}; }
  std::int32_t startOutput(units::RenderSource* source) override { return source_.store(source), 0; }
  void stopOutput() override { source_.store(nullptr); }
  bool isOutputRunning() const override { return source_ != nullptr; }
  void setFailureHandler(FailureHandler) override {}

  // Render thread of the test: one period at `hostTime`; false when stopped.
  // The samples land in left/right (preallocated for up to 4096 frames).
  bool renderPeriod(std::uint64_t hostTime, std::uint32_t frames, double rate) {
    units::RenderSource* source = source_.load();
    if (!source) return false;
    float* channels[2] = {left.data(), right.data()};
    units::RenderContext c;
    c.hostTime = hostTime;
    c.playOutHostTime = hostTime;
    c.frames = frames;
    c.sampleRate = rate;
    c.output = {channels, 2};
    source->pull(c);
    return true;
  }

  std::vector<float> left = std::vector<float>(4096), right = std::vector<float>(4096);

 private:
  std::atomic<units::RenderSource*> source_{nullptr};
  std::uint32_t device_ = 0, buffer_ = 128;
  std::vector<std::int32_t> map_;
};

}  // namespace testsupport
