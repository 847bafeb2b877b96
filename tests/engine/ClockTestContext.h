#pragma once
// A clock context for tests: a host clock the test sets, a sender that keeps
// what it is handed, timers the test fires by hand (or real ones), the present
// destinations and the stored clock list as the test makes them.

#include <atomic>
#include <mutex>

#include "engine/QMSMidiClockContext.h"
#include "engine/records/QMSMIDIDeviceInfo.h"
#include "platform/midikit/MidiDevice.h"
#include "wrenlow/WRLEventCenter.h"

namespace clocktest {

// What a hand-fired timer did; kept by the context after its sender is gone.
struct TimerState {
  // One fire, as the timer thread would run it; false when the timer is quiet or gone.
  bool fire() {
    if (!alive || !armed || suspended || cancelled) return false;
    fire_step();
    return true;
  }
  std::function<void()> fire_step;
  std::uint64_t period = 0;
  std::vector<std::uint64_t> arms;
  bool armed = false, suspended = false, cancelled = false, alive = true;
};

struct FakeTimer : QMSMidiClockTimer {
  explicit FakeTimer(std::shared_ptr<TimerState> s) : state(std::move(s)) {}
  ~FakeTimer() override { state->alive = false; }
  void arm(std::uint64_t p) override {
    state->period = p;
    state->arms.push_back(p);
    state->armed = true;
  }
  void suspend() override { state->suspended = true; }
  void resume() override { state->suspended = false; }
  void cancel() override { state->cancelled = true; }
  std::shared_ptr<TimerState> state;
};

struct Sent {
  std::int32_t destination;
  midi::PacketList packets;
};

struct TestContext : QMSMidiClockContext {
  std::uint64_t qms_host_time() override { return now.load(); }
  base::HostTimeBase qms_host_time_base() override { return timeBase; }
  std::uint32_t qms_output_port() override { return port; }
  bool qms_send(const MidiDestinationEndpoint& destination, const midi::PacketList& packets) override {
    if (onSend) onSend();
    std::lock_guard lock(mutex);
    sent.push_back({destination.uniqueId(), packets});
    return true;
  }
  std::unique_ptr<QMSMidiClockTimer> qms_make_timer(std::function<void()> fire) override {
    if (realTimers) return qms_system_timer(std::move(fire));
    auto state = std::make_shared<TimerState>();
    state->fire_step = std::move(fire);
    timers.push_back(state);
    return std::make_unique<FakeTimer>(state);
  }
  std::shared_ptr<MidiDestinationEndpoint> qms_destination_for_guid(const std::string& guid) override {
    for (const auto& d : present)
      if (QMSMIDIDeviceInfo::QMS_MIDI_DEVICE_ENDPOINT_GUID(*d) == guid) return d;
    return nullptr;
  }
  base::Value qms_clock_list() override { return clockList; }
  std::shared_ptr<WRLEventCenter> qms_global_center() override { return center; }

  // Every stamp sent to a destination, in order; every byte must be a timing clock.
  std::vector<std::uint64_t> stampsTo(std::int32_t destination) {
    std::lock_guard lock(mutex);
    std::vector<std::uint64_t> stamps;
    for (const auto& s : sent)
      if (s.destination == destination)
        for (const auto& p : s.packets) stamps.push_back(p.timeStamp);
    return stamps;
  }
  std::size_t sendCount() {
    std::lock_guard lock(mutex);
    return sent.size();
  }
  // The hand-fired timers that still exist and are not cancelled.
  std::vector<std::shared_ptr<TimerState>> liveTimers() const {
    std::vector<std::shared_ptr<TimerState>> live;
    for (const auto& t : timers)
      if (t->alive && !t->cancelled) live.push_back(t);
    return live;
  }

  std::atomic<std::uint64_t> now{1'000'000'000'000};
  base::HostTimeBase timeBase{1, 1};
  std::uint32_t port = 1;
  bool realTimers = false;
  std::function<void()> onSend;
  std::mutex mutex;
  std::vector<Sent> sent;
  std::vector<std::shared_ptr<TimerState>> timers;
  std::vector<std::shared_ptr<MidiDestinationEndpoint>> present;
  base::Value clockList;
  std::shared_ptr<WRLEventCenter> center = std::make_shared<WRLEventCenter>("zezev");
};

// A device with one destination of the given unique id.
inline std::shared_ptr<MidiDevice> synth(const std::string& name, std::int32_t destinationId) {
  midi::DeviceDescription d;
  d.ref = static_cast<midi::DeviceRef>(destinationId);
  d.name = name;
  d.uniqueId = destinationId * 10;
  d.entities.push_back({"Port 1", {}, {{static_cast<midi::EndpointRef>(destinationId), name + " In", destinationId}}});
  return MidiDevice::deviceWithDescription(d);
}

// A clock-list entry for the destination.
inline base::Value entry(const MidiDestinationEndpoint& destination, bool sendClock) {
  QMSMIDIDeviceInfo info;
  info.setQms_guid_midi_device(QMSMIDIDeviceInfo::QMS_MIDI_DEVICE_ENDPOINT_GUID(destination));
  info.setQms_midi_device_name(destination.displayName());
  info.setQms_midi_device_type(2);
  info.setQms_send_clock(sendClock);
  return info.wl_toPlist();
}

}  // namespace clocktest
