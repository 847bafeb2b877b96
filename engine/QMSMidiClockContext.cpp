/*
 * Connects the MIDI clock to the running system: host time, output port, packet sending, a
 * real-time timer, the stored clock list and the event center. One process-wide context forwards
 * these requests to the shared services and keeps no copy of their answers. Destinations are
 * looked up afresh among the devices available at the time of the call. The base class also
 * remembers one continuation stamp per destination, guarded by a mutex, which can only move
 * forward.
 */
#include "engine/QMSMidiClockContext.h"

#include "engine/core/QMSLogic.h"
#include "engine/core/QMSPreference.h"
#include "engine/records/QMSMIDIDeviceInfo.h"
#include "platform/base/RealtimeTimer.h"
#include "platform/midikit/MidiDeviceManager.h"

namespace {

// Above the MIDI receive thread (60), below the audio render thread (70): a
// late clock is heard by every device that follows it.
constexpr int kClockPriority = 65;

class SystemTimer final : public QMSMidiClockTimer {
 public:
  explicit SystemTimer(std::function<void()> fire) : timer_("MIDI clock", kClockPriority, std::move(fire)) {}
  void arm(std::uint64_t period) override {
    const base::HostTimeBase tb = base::hostTimeBase();
    // The period comes in host ticks and the timer wants nanoseconds. Multiplying before dividing
    // keeps the fraction until the end: with a 125/3 time base, 2400 ticks give 300000 / 3 =
    // 100000 ns. The product must fit in 64 bits.
    timer_.arm(std::chrono::nanoseconds(period * tb.numerator / tb.denominator));
  }
  void suspend() override { timer_.suspend(); }
  void resume() override { timer_.resume(); }
  void cancel() override { timer_.cancel(); }

 private:
  base::RealtimeTimer timer_;
};

class SystemContext final : public QMSMidiClockContext {
 public:
  std::uint64_t qms_host_time() override { return base::hostTimeNow(); }
  base::HostTimeBase qms_host_time_base() override { return base::hostTimeBase(); }
  std::uint32_t qms_output_port() override { return MidiDeviceManager::shared().outputPort(); }
  bool qms_send(const MidiDestinationEndpoint& destination, const midi::PacketList& packets) override {
    // A destination that went away fails quietly; the device change restarts the clock without it.
    return midi::sharedServices()->send(destination.reference(), packets, nullptr);
  }
  std::unique_ptr<QMSMidiClockTimer> qms_make_timer(std::function<void()> fire) override {
    return qms_system_timer(std::move(fire));
  }
  std::shared_ptr<MidiDestinationEndpoint> qms_destination_for_guid(const std::string& guid) override {
    return qms_present_destination_for_guid(guid);
  }
  base::Value qms_clock_list() override {
    auto* preference = QMSLogic::shared().qms_preference();
    // Without a preference object the caller gets a default-constructed value, so it must cope
    // with one that holds no list.
    return preference ? preference->wrl_get_obj(WL_ARR_PREF_MIDI_CLOCK_DEVICES) : base::Value();
  }
  std::shared_ptr<WRLEventCenter> qms_global_center() override {
    return QMSLogic::shared().qms_notification_center();
  }
};

// The key is built from values, not from the object's address, so another endpoint object with the
// same kind and id finds the same stamp.
std::pair<int, std::int32_t> keyOf(const MidiDestinationEndpoint& destination) {
  return {static_cast<int>(destination.kind()), destination.uniqueId()};
}

}  // namespace

std::shared_ptr<QMSMidiClockContext> QMSMidiClockContext::qms_system() {
  // Built on the first call and shared by all later ones, so the stamps kept in it outlast any
  // single user.
  static const std::shared_ptr<QMSMidiClockContext> system = std::make_shared<SystemContext>();
  return system;
}

std::unique_ptr<QMSMidiClockTimer> QMSMidiClockContext::qms_system_timer(std::function<void()> fire) {
  return std::make_unique<SystemTimer>(std::move(fire));
}

std::vector<std::shared_ptr<MidiDestinationEndpoint>> QMSMidiClockContext::qms_present_destinations() {
  std::vector<std::shared_ptr<MidiDestinationEndpoint>> destinations;
  for (const auto& device : MidiDeviceManager::shared().availableDevices())
    for (const auto& entity : device->entities())
      for (const auto& destination : entity->destinations()) destinations.push_back(destination);
  return destinations;
}

std::shared_ptr<MidiDestinationEndpoint> QMSMidiClockContext::qms_present_destination_for_guid(
    const std::string& guid) {
  // The first match in device, entity, destination order wins; null means that no present
  // destination has this id.
  for (const auto& destination : qms_present_destinations())
    if (QMSMIDIDeviceInfo::QMS_MIDI_DEVICE_ENDPOINT_GUID(*destination) == guid) return destination;
  return nullptr;
}

std::uint64_t QMSMidiClockContext::qms_continuation(const MidiDestinationEndpoint& destination) const {
  std::lock_guard lock(mutex_);
  auto it = continuations_.find(keyOf(destination));
  // 0 stands for a destination with no stamp yet.
  return it == continuations_.end() ? 0 : it->second;
}

void QMSMidiClockContext::qms_set_continuation(const MidiDestinationEndpoint& destination, std::uint64_t stamp) {
  std::lock_guard lock(mutex_);
  auto& kept = continuations_[keyOf(destination)];
  // A new entry starts at 0, so the first stamp is taken as it is. Later, a smaller one changes
  // nothing: 500 followed by 300 stays 500.
  kept = std::max(kept, stamp);
}
