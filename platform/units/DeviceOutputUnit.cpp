/*
 * Controls playback of a render source on an audio device. Settings are kept under a mutex, and
 * startOutput() copies them into fields the render thread reads without locking, then starts the
 * device with a callback into renderDevicePeriod(). The unit must be initialized and its formats
 * agreed before starting. stopOutput() ends playback and then drops the source.
 */
#include "platform/units/DeviceOutputUnit.h"

#include <cerrno>

#include "platform/audio/AudioServices.h"
#include "platform/base/GlobalQueue.h"

namespace units {

// services_ is declared before output_, so it is already set when createOutput() is called on it.
DeviceOutputUnit::DeviceOutputUnit(std::shared_ptr<audio::AudioServices> services)
    : OutputUnit(ComponentDescription{kTypeOutput, fourCC("def "), kManufacturerSystem}, "Default Output"),
      services_(std::move(services)),
      output_(services_->createOutput()) {}

// The device callback captures `this`, so playback is stopped before the members are destroyed.
DeviceOutputUnit::~DeviceOutputUnit() { stopOutput(); }

std::int32_t DeviceOutputUnit::setDeviceId(std::uint32_t deviceId) {
  // Two errno results become unit statuses; others, including 0 for success, pass through
  // unchanged.
  const int result = output_->setDevice(deviceId);
  if (result == -ENODEV) return status::kInvalidPropertyValue;
  if (result == -EBUSY) return status::kCannotDoInCurrentContext;
  return result;
}

std::uint32_t DeviceOutputUnit::deviceId() const { return output_->device(); }

std::int32_t DeviceOutputUnit::setBufferFrames(std::uint32_t frames) {
  if (frames == 0) return status::kInvalidPropertyValue;
  std::lock_guard lock(mutex_);
  if (output_->isRunning()) return status::kCannotDoInCurrentContext;
  bufferFrames_ = frames;
  output_->setPeriodFrames(frames);
  return status::kNoErr;
}

// While running, this is the period the device really uses, which may differ from the one
// requested; otherwise it is the request.
std::uint32_t DeviceOutputUnit::bufferFrames() const {
  if (output_->isRunning()) return output_->format().periodFrames;
  std::lock_guard lock(mutex_);
  return bufferFrames_;
}

std::int32_t DeviceOutputUnit::setStreamFormat(Scope scope, std::uint32_t element, const StreamFormat& format) {
  const std::int32_t result = OutputUnit::setStreamFormat(scope, element, format);
  if (result == status::kNoErr && scope == Scope::Input) {
    std::lock_guard lock(mutex_);
    // Input channel i goes to device channel i: four channels give {0, 1, 2, 3}. This discards a
    // map set earlier, whose size might no longer fit.
    map_.assign(format.channels, -1);
    for (std::uint32_t i = 0; i < format.channels; ++i) map_[i] = static_cast<std::int32_t>(i);
  }
  return result;
}

// Entry i names the device channel for input channel i, and -1 leaves that input unheard. For
// stereo input, {1, 0} swaps the sides and {0, -1} drops the second channel. The size must equal
// the input channel count, so set the input format first.
std::int32_t DeviceOutputUnit::setChannelMap(const std::vector<std::int32_t>& map) {
  if (output_->isRunning()) return status::kPropertyNotWritable;
  StreamFormat input;
  streamFormat(Scope::Input, 0, &input);
  if (map.size() != input.channels) return status::kInvalidPropertyValue;
  audio::DeviceCapabilities caps;
  const int probed = output_->capabilities(&caps);
  if (probed < 0) return probed;
  for (std::int32_t c : map)
    if (c < -1 || c >= static_cast<std::int32_t>(caps.outputChannels)) return status::kInvalidPropertyValue;
  std::lock_guard lock(mutex_);
  map_ = map;
  return status::kNoErr;
}

std::vector<std::int32_t> DeviceOutputUnit::channelMap() const {
  std::lock_guard lock(mutex_);
  return map_;
}

OutputLatencyFrames DeviceOutputUnit::latency() const {
  const audio::OutputLatency l = output_->latency();
  return {l.bufferFrames, l.safetyOffsetFrames, l.latencyFrames};
}

std::uint64_t DeviceOutputUnit::underruns() const { return output_->underruns(); }

std::int32_t DeviceOutputUnit::startOutput(RenderSource* source) {
  if (!isInitialized()) return status::kUninitialized;
  if (output_->isRunning()) return status::kCannotDoInCurrentContext;
  StreamFormat input, device;
  streamFormat(Scope::Input, 0, &input);
  streamFormat(Scope::Output, 0, &device);
  if (input.sampleRate != device.sampleRate || input.channels > kMaxChannels) return status::kFormatNotSupported;
  audio::DeviceCapabilities caps;
  // A failed capability query does not stop the start; the unit then keeps time by the host clock.
  const bool cycleClock = output_->capabilities(&caps) == 0 && caps.cycleClock;

  std::shared_ptr<FailureHandler> onFailure;
  {
    std::lock_guard lock(mutex_);
    renderChannels_ = input.channels;
    // Inputs without a map entry get -1 and are not routed.
    for (std::uint32_t i = 0; i < kMaxChannels; ++i) renderMap_[i] = i < map_.size() ? map_[i] : -1;
    sliceFrames_ = maximumFramesPerSlice();
    renderRate_ = input.sampleRate;
    // Allocated here because the render thread must not allocate. Each channel has its own run of
    // sliceFrames_ samples: with 2 channels and 512 frames, 1024 floats, channel 1 starting at
    // 512. The pointers are set again since assign() may move the storage.
    planar_.assign(std::size_t(sliceFrames_) * renderChannels_, 0.0f);
    for (std::uint32_t i = 0; i < renderChannels_; ++i) planarChannels_[i] = planar_.data() + std::size_t(i) * sliceFrames_;
    // Makes the first period begin a new timeline instead of continuing that of the last run.
    anchored_ = false;
    cycleClock_ = cycleClock;
    output_->setSampleRate(device.sampleRate);
    output_->setPeriodFrames(bufferFrames_);
    // The running stream holds this copy, so a handler set later is used from the next start.
    onFailure = onFailure_;
  }
  // Stored before the start, because the first callback may come before start() returns. The
  // release pairs with the acquire load in render().
  source_.store(source, std::memory_order_release);
  const int result = output_->start(
      [this](float* buffer, std::uint32_t frames, std::uint32_t channels, std::uint64_t hostTime) {
        renderDevicePeriod(buffer, frames, channels, hostTime);
      },
      [onFailure](int failure) {
        // The audio layer calls this on its stream's thread; the handler hears of it on another.
        if (onFailure && *onFailure)
          base::globalQueue().async([onFailure, failure] { (*onFailure)(failure); });
      });
  if (result != 0) source_.store(nullptr);
  return result;
}

void DeviceOutputUnit::stopOutput() {
  // Stopped before the source is cleared; a render that finds no source writes silence.
  output_->stop();
  source_.store(nullptr, std::memory_order_release);
}

bool DeviceOutputUnit::isOutputRunning() const { return output_->isRunning(); }

// 0 means either that the output is not running or that the device did not impose its period.
std::uint32_t DeviceOutputUnit::periodSetByDevice() const {
  if (!output_->isRunning()) return 0;
  const audio::OutputFormat format = output_->format();
  return format.setByDevice ? format.periodFrames : 0;
}

audio::SampleFaults DeviceOutputUnit::sampleFaults() const { return output_->sampleFaults(); }

void DeviceOutputUnit::setFailureHandler(FailureHandler handler) {
  std::lock_guard lock(mutex_);
  onFailure_ = handler ? std::make_shared<FailureHandler>(std::move(handler)) : nullptr;
}

}  // namespace units
