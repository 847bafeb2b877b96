/*
 * Gives units their shared base behaviour: life cycle, formats, bypass, the parameter listener and
 * the render notification slots. Formats and the frame limit are fixed while initialised, so a
 * change has to go through uninitialize and initialize again. Optional features answer with an
 * error or an empty list until a subclass overrides them. The listener is guarded by a lock,
 * whereas the notification slots are atomic pointers, so the render thread can read them without
 * waiting.
 */
#include "platform/units/AudioUnit.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace units {

// The mutex is recursive because a listener may itself set a parameter, which notifies again on
// the same thread while the lock is held.
struct AudioUnit::ListenerState {
  std::recursive_mutex mutex;
  ParameterListener listener;
};

AudioUnit::AudioUnit(ComponentDescription description, std::string name)
    : description_(description), name_(std::move(name)), listener_(std::make_shared<ListenerState>()) {}

// Frees the registrations still in their slots. It does not call uninitialize: by now the subclass
// is gone and its doUninitialize could not be reached.
AudioUnit::~AudioUnit() {
  for (auto& slot : notifies_) delete slot.load();
}

std::int32_t AudioUnit::initialize() {
  if (initialized_) return status::kNoErr;
  const std::int32_t result = doInitialize();
  // A failed start leaves the unit uninitialised, so initialize can be called again.
  if (result == status::kNoErr) initialized_ = true;
  return result;
}

void AudioUnit::uninitialize() {
  if (!initialized_) return;
  doUninitialize();
  initialized_ = false;
}

// All buses of one scope share a single format. With one input bus, element 0 gets inputFormat_
// and element 1 gets kInvalidElement.
std::int32_t AudioUnit::streamFormat(Scope scope, std::uint32_t element, StreamFormat* format) const {
  if (scope == Scope::Input && element < inputBuses_) return *format = inputFormat_, status::kNoErr;
  if (scope == Scope::Output && element < outputBuses_) return *format = outputFormat_, status::kNoErr;
  return scope == Scope::Global ? status::kInvalidScope : status::kInvalidElement;
}

std::int32_t AudioUnit::setStreamFormat(Scope scope, std::uint32_t element, const StreamFormat& format) {
  // Written as a negation so that a NaN rate, which compares false with everything, is refused
  // too.
  if (!(format.sampleRate > 0) || format.sampleRate > 1e6 || format.channels == 0 || format.channels > 64)
    return status::kFormatNotSupported;
  StreamFormat* target = nullptr;
  if (scope == Scope::Input && element < inputBuses_) target = &inputFormat_;
  if (scope == Scope::Output && element < outputBuses_) target = &outputFormat_;
  if (!target) return scope == Scope::Global ? status::kInvalidScope : status::kInvalidElement;
  // Tested before initialized_, so setting the format already in force succeeds even on an
  // initialised unit.
  if (*target == format) return status::kNoErr;
  if (initialized_) return status::kCannotDoInCurrentContext;
  *target = format;
  return status::kNoErr;
}

std::int32_t AudioUnit::elementCount(Scope scope, std::uint32_t* count) const {
  switch (scope) {
    case Scope::Global: *count = 1; break;
    case Scope::Input: *count = inputBuses_; break;
    case Scope::Output: *count = outputBuses_; break;
  }
  return status::kNoErr;
}

std::int32_t AudioUnit::setElementCount(Scope, std::uint32_t) { return status::kPropertyNotWritable; }

std::int32_t AudioUnit::setMaximumFramesPerSlice(std::uint32_t frames) {
  if (frames == 0) return status::kInvalidPropertyValue;
  if (frames == maximumFrames_) return status::kNoErr;
  if (initialized_) return status::kCannotDoInCurrentContext;
  maximumFrames_ = frames;
  return status::kNoErr;
}

// Answers for a unit that has no saved state, presets or parameters of its own.
std::int32_t AudioUnit::classInfo(std::vector<std::uint8_t>*) const { return status::kInvalidProperty; }
std::int32_t AudioUnit::setClassInfo(const std::vector<std::uint8_t>&) { return status::kInvalidProperty; }
std::vector<FactoryPreset> AudioUnit::factoryPresets() const { return {}; }
std::int32_t AudioUnit::presentPreset(FactoryPreset*) const { return status::kInvalidProperty; }
std::int32_t AudioUnit::setPresentPreset(const FactoryPreset&) { return status::kInvalidProperty; }

// Having no parameters is not an error here: the list is emptied and the call succeeds.
std::int32_t AudioUnit::parameterList(Scope, std::vector<ParameterInfo>* parameters) const {
  parameters->clear();
  return status::kNoErr;
}
std::int32_t AudioUnit::parameter(std::uint32_t, Scope, std::uint32_t, float*) const {
  return status::kInvalidParameter;
}
std::int32_t AudioUnit::setParameter(std::uint32_t, Scope, std::uint32_t, float) { return status::kInvalidParameter; }

void AudioUnit::setParameterListener(ParameterListener listener) {
  std::lock_guard lock(listener_->mutex);
  listener_->listener = std::move(listener);
}

// The lock is held while the listener runs, so a listener must not wait for another thread that
// needs the same lock.
void AudioUnit::notifyParameterChanged(std::uint32_t id, Scope scope, std::uint32_t element, float value) {
  std::lock_guard lock(listener_->mutex);
  if (listener_->listener) listener_->listener(id, scope, element, value);
}

bool AudioUnit::canBypass() const {
  return description_.type == kTypeEffect || description_.type == kTypeMusicEffect;
}

std::int32_t AudioUnit::setBypass(bool bypass) {
  // Turning bypass off is accepted by any unit; only turning it on needs canBypass.
  if (bypass && !canBypass()) return status::kInvalidProperty;
  bypassed_.store(bypass, std::memory_order_release);
  return status::kNoErr;
}

std::int32_t AudioUnit::setMeteringMode(bool) { return status::kInvalidProperty; }

bool AudioUnit::sendMidiEvent(const MidiEvent& event) { return acceptsMidi() && midi_.push(event); }

std::int32_t AudioUnit::addRenderNotify(RenderNotify notify, void* userData) {
  // Filled in before it is published, so the render thread never sees half a registration. If no
  // slot is free, the unique_ptr frees it.
  auto registration = std::make_unique<const NotifyRegistration>(NotifyRegistration{notify, userData});
  for (auto& slot : notifies_) {
    const NotifyRegistration* empty = nullptr;
    // The exchange claims a slot only if it is still null. A failed try overwrites empty, which is
    // why it is reset for each slot.
    if (slot.compare_exchange_strong(empty, registration.get())) {
      registration.release();
      return status::kNoErr;
    }
  }
  return status::kCannotDoInCurrentContext;
}

// Clears each slot holding this pair, then waits before freeing. It must not be called from inside
// a notification, as the epoch it waits on could not move.
void AudioUnit::removeRenderNotify(RenderNotify notify, void* userData) {
  const NotifyRegistration* removed[kMaxRenderNotifies] = {};
  std::size_t count = 0;
  for (auto& slot : notifies_) {
    const NotifyRegistration* registration = slot.load();
    if (registration && registration->notify == notify && registration->userData == userData &&
        slot.compare_exchange_strong(registration, nullptr))
      removed[count++] = registration;
  }
  if (count == 0) return;
  // A render that read the slot before it was cleared is inside the
  // notifications (odd epoch): wait until it has left them.
  const std::uint64_t epoch = notifyEpoch_.load();
  // At epoch 7 it waits for any other value; at 8 no notification is running, and later renders
  // find the slots already cleared.
  if (epoch % 2 != 0)
    while (notifyEpoch_.load() == epoch) std::this_thread::sleep_for(std::chrono::microseconds(50));
  for (std::size_t i = 0; i < count; ++i) delete removed[i];
}

}  // namespace units
