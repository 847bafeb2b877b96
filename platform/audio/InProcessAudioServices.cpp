/*
 * Simulates audio devices and outputs in memory, with the caller's thread driving each period. The
 * services object holds the device list, the default UIDs and forced error codes under one mutex,
 * and the change handler under another. An output looks its device up there by id each time it
 * needs it, so a removal shows at the next period. start() checks the rate and fixes the format,
 * renderPeriod() runs the callback or ends the stream with a failure, and stop() drops the
 * callbacks. An output takes its own mutex first and the services' mutex inside it; keep that
 * order.
 */
#include "platform/audio/InProcessAudioServices.h"

#include <algorithm>
#include <cerrno>

#include "platform/base/Denormals.h"

namespace audio {

DeviceDescription InProcessAudioServices::addDevice(const DeviceLayout& layout) {
  Device device;
  device.layout = layout;
  auto& d = device.description;
  // An id set in the layout wins; otherwise it is derived from the UID, the same way
  // defaultDevice() derives one for a UID that is not plugged in.
  d.id = layout.id != kNoDevice ? layout.id : deviceIdForUid(layout.uid);
  d.uid = layout.uid;
  d.name = layout.name;
  d.modelUid = layout.modelUid;
  d.inputChannels = layout.inputChannels;
  d.outputChannels = layout.outputChannels;
  d.busy = layout.busy;
  {
    std::lock_guard lock(mutex_);
    devices_.push_back(device);
  }
  // Called after mutex_ is released, so the handler can list the devices without deadlocking.
  notifyChange();
  return device.description;
}

bool InProcessAudioServices::removeDevice(const std::string& uid) {
  {
    std::lock_guard lock(mutex_);
    // UIDs are not checked for duplicates when added; the first match is the one removed.
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](const Device& d) { return d.layout.uid == uid; });
    if (it == devices_.end()) return false;
    devices_.erase(it);
  }
  notifyChange();
  return true;
}

void InProcessAudioServices::setDefaultOutput(const std::string& uid) {
  std::lock_guard lock(mutex_);
  // Stores the UID without looking it up or notifying: the device may be added later, and a change
  // notice takes a separate notifyChange().
  defaultOutput_ = uid;
}

void InProcessAudioServices::setDefaultInput(const std::string& uid) {
  std::lock_guard lock(mutex_);
  defaultInput_ = uid;
}

void InProcessAudioServices::failDeviceList(int status) {
  std::lock_guard lock(mutex_);
  listFailure_ = status;
}

void InProcessAudioServices::failDefaultDevices(int status) {
  std::lock_guard lock(mutex_);
  defaultFailure_ = status;
}

void InProcessAudioServices::notifyChange() {
  // Held while the handler runs, so setChangeHandler() on another thread waits for a call in
  // progress. The handler must not replace itself or add or remove devices, as this mutex is not
  // recursive.
  std::lock_guard lock(handlerMutex_);
  if (handler_) handler_();
}

std::vector<InProcessAudioOutput*> InProcessAudioServices::outputs() const {
  std::lock_guard lock(mutex_);
  return outputs_;
}

int InProcessAudioServices::devices(std::vector<DeviceDescription>* out) {
  std::lock_guard lock(mutex_);
  // Cleared before the failure check, so a forced failure also leaves an empty list.
  out->clear();
  if (listFailure_ != 0) return listFailure_;
  for (const auto& d : devices_) out->push_back(d.description);
  return 0;
}

int InProcessAudioServices::defaultDevice(const std::string& uid, DeviceId* out) const {
  std::lock_guard lock(mutex_);
  *out = kNoDevice;
  if (defaultFailure_ != 0) return defaultFailure_;
  if (uid.empty()) return 0;
  // There is no break, so with duplicate UIDs the device added last gives the id.
  for (const auto& d : devices_)
    if (d.layout.uid == uid) *out = d.description.id;
  // A default naming an absent device still gets an id and status 0; it is findDevice() that then
  // misses, which the output reports as -ENODEV.
  if (*out == kNoDevice) *out = deviceIdForUid(uid);
  return 0;
}

int InProcessAudioServices::defaultOutputDevice(DeviceId* out) {
  std::string uid;
  {
    std::lock_guard lock(mutex_);
    // Copied out under the lock and released, because defaultDevice() takes the same non-recursive
    // mutex.
    uid = defaultOutput_;
  }
  return defaultDevice(uid, out);
}

int InProcessAudioServices::defaultInputDevice(DeviceId* out) {
  std::string uid;
  {
    std::lock_guard lock(mutex_);
    uid = defaultInput_;
  }
  return defaultDevice(uid, out);
}

void InProcessAudioServices::setChangeHandler(ChangeHandler handler) {
  std::lock_guard lock(handlerMutex_);
  handler_ = std::move(handler);
}

std::unique_ptr<AudioOutput> InProcessAudioServices::createOutput() {
  // The constructor is private and open to this class as a friend, so std::make_unique could not
  // call it.
  std::unique_ptr<InProcessAudioOutput> output(new InProcessAudioOutput(this, alive_));
  std::lock_guard lock(mutex_);
  // A non-owning pointer: the caller owns the output, whose destructor takes it off this list
  // through forget().
  outputs_.push_back(output.get());
  return output;
}

// Hands out a copy, so the caller can read the layout after the lock is gone, even if the device
// is removed meanwhile.
bool InProcessAudioServices::findDevice(DeviceId id, Device* out) const {
  std::lock_guard lock(mutex_);
  for (const auto& d : devices_) {
    if (d.description.id == id) {
      *out = d;
      return true;
    }
  }
  return false;
}

void InProcessAudioServices::forget(InProcessAudioOutput* output) {
  std::lock_guard lock(mutex_);
  outputs_.erase(std::remove(outputs_.begin(), outputs_.end(), output), outputs_.end());
}

InProcessAudioOutput::InProcessAudioOutput(InProcessAudioServices* services, std::weak_ptr<bool> servicesAlive)
    : services_(services), servicesAlive_(std::move(servicesAlive)) {}

InProcessAudioOutput::~InProcessAudioOutput() {
  stop();
  // The token expires with the services, so an output that outlives them skips the call through
  // services_.
  if (auto alive = servicesAlive_.lock()) services_->forget(this);
}

// The caller holds the output's mutex_. With no device chosen, the default is looked up afresh on
// each call; its status is ignored, since a failure leaves kNoDevice.
DeviceId InProcessAudioOutput::resolvedDevice() const {
  DeviceId id = device_;
  if (id == kNoDevice && !servicesAlive_.expired()) services_->defaultOutputDevice(&id);
  return id;
}

int InProcessAudioOutput::setDevice(DeviceId device) {
  std::lock_guard lock(mutex_);
  if (running_) return -EBUSY;
  // kNoDevice needs no lookup: it makes the output follow the default device.
  if (device != kNoDevice) {
    InProcessAudioServices::Device found;
    if (servicesAlive_.expired() || !services_->findDevice(device, &found)) return -ENODEV;
  }
  device_ = device;
  return 0;
}

DeviceId InProcessAudioOutput::device() const {
  std::lock_guard lock(mutex_);
  return resolvedDevice();
}

int InProcessAudioOutput::capabilities(DeviceCapabilities* out) {
  std::lock_guard lock(mutex_);
  InProcessAudioServices::Device found;
  if (servicesAlive_.expired() || !services_->findDevice(resolvedDevice(), &found)) return -ENODEV;
  if (found.layout.busy) return -EBUSY;
  out->sampleRates = found.layout.sampleRates;
  out->minPeriodFrames = found.layout.minPeriodFrames;
  out->maxPeriodFrames = found.layout.maxPeriodFrames;
  out->outputChannels = found.layout.outputChannels;
  out->cycleClock = found.layout.cycleClock;
  return 0;
}

void InProcessAudioOutput::setSampleRate(double rate) {
  std::lock_guard lock(mutex_);
  sampleRate_ = rate;
}

void InProcessAudioOutput::setPeriodFrames(std::uint32_t frames) {
  std::lock_guard lock(mutex_);
  periodFrames_ = frames;
}

int InProcessAudioOutput::start(RenderCallback render, FailureHandler onFailure) {
  std::lock_guard lock(mutex_);
  if (running_) return -EBUSY;
  InProcessAudioServices::Device found;
  if (servicesAlive_.expired() || !services_->findDevice(resolvedDevice(), &found)) return -ENODEV;
  const auto& layout = found.layout;
  if (layout.busy) return -EBUSY;
  if (layout.outputChannels == 0) return -EINVAL;
  // Both ends count: with the default layout 48000 passes and 45000 does not, and an empty list
  // refuses every rate.
  const bool rateOk = std::any_of(layout.sampleRates.begin(), layout.sampleRates.end(), [&](const SampleRateRange& r) {
    return sampleRate_ >= r.minimum && sampleRate_ <= r.maximum;
  });
  if (!rateOk) return -EINVAL;
  // Written after all the checks, so a refused start leaves the earlier format and callbacks
  // alone.
  opened_.sampleRate = sampleRate_;
  // The period is fitted to the device rather than refused: asking for 8 with a minimum of 16
  // opens 16, with a buffer of 32.
  opened_.periodFrames = std::clamp(periodFrames_, layout.minPeriodFrames, layout.maxPeriodFrames);
  opened_.bufferFrames = opened_.periodFrames * 2;
  opened_.channels = layout.outputChannels;
  latency_.bufferFrames = opened_.periodFrames;
  latency_.safetyOffsetFrames = layout.safetyOffsetFrames;
  // The second queued period plus the device's own delay: 128 frames in a 256-frame buffer with 32
  // of device latency gives 256 - 128 + 32 = 160.
  latency_.latencyFrames = opened_.bufferFrames - opened_.periodFrames + layout.deviceLatencyFrames;
  render_ = std::move(render);
  onFailure_ = std::move(onFailure);
  // Drops a failure queued before this start.
  pendingFailure_ = 0;
  running_ = true;
  return 0;
}

void InProcessAudioOutput::stop() {
  std::lock_guard lock(mutex_);
  // The period, under-run and fault counts are kept, so they add up over restarts.
  running_ = false;
  render_ = nullptr;
  onFailure_ = nullptr;
}

bool InProcessAudioOutput::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

OutputFormat InProcessAudioOutput::format() const {
  std::lock_guard lock(mutex_);
  if (running_) return opened_;
  // Until it runs, this is the request as set, not yet fitted to a device's limits.
  OutputFormat asked;
  asked.sampleRate = sampleRate_;
  asked.periodFrames = periodFrames_;
  asked.bufferFrames = periodFrames_ * 2;
  return asked;
}

OutputLatency InProcessAudioOutput::latency() const {
  std::lock_guard lock(mutex_);
  if (running_) return latency_;
  // Before it opens, as the ALSA output does: the asked-for period and one more queued.
  return OutputLatency{periodFrames_, 0, periodFrames_};
}

void InProcessAudioOutput::failNextPeriod(int status) {
  std::lock_guard lock(mutex_);
  pendingFailure_ = status;
}

void InProcessAudioOutput::countUnderrun() {
  std::lock_guard lock(mutex_);
  ++underruns_;
}

std::uint64_t InProcessAudioOutput::underruns() const {
  std::lock_guard lock(mutex_);
  return underruns_;
}

std::uint64_t InProcessAudioOutput::periodsRendered() const {
  std::lock_guard lock(mutex_);
  return periods_;
}

std::vector<float> InProcessAudioOutput::renderPeriod(std::uint64_t hostTime) {
  // The lock is held through the callback, as the real output's stop waits for
  // a period in flight.
  std::unique_lock lock(mutex_);
  if (!running_) return {};
  int failure = pendingFailure_;
  InProcessAudioServices::Device found;
  // A forced failure goes first and keeps its own status; otherwise the device must still be
  // found.
  if (failure == 0 && (servicesAlive_.expired() || !services_->findDevice(resolvedDevice(), &found)))
    failure = -ENODEV;
  if (failure != 0) {
    // Moved out before unlocking, so the handler runs without the lock and may call start() or
    // stop() on this output. With running_ cleared, later periods come back empty and the failure
    // is reported once.
    auto onFailure = std::move(onFailure_);
    running_ = false;
    render_ = nullptr;
    pendingFailure_ = 0;
    lock.unlock();
    if (onFailure) onFailure(failure);
    return {};
  }
  // Widened before multiplying, so the product is not computed in 32 bits; 128 frames of 2
  // channels make 256 samples.
  std::vector<float> buffer(std::size_t(opened_.periodFrames) * opened_.channels, 0.0f);
  if (render_) {
    // The caller's thread stands in for the render thread, with its floating-point mode.
    base::ScopedDenormalFlush flush;
    // Runs under mutex_, so the callback must not call this output's locking methods.
    render_(buffer.data(), opened_.periodFrames, opened_.channels, hostTime);
  }
  // What a device is sent, as the ALSA output converts it.
  faults_ += convertSamples(buffer.data(), buffer.size(), SampleFormat::Float32, buffer.data());
  // Counts completed periods; one that failed returned earlier.
  ++periods_;
  return buffer;
}

SampleFaults InProcessAudioOutput::sampleFaults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

}  // namespace audio
