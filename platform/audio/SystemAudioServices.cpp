#include "platform/audio/SystemAudioServices.h"

#include <atomic>

#include "platform/audio/JackOutput.h"
#include "platform/audio/JackServer.h"
#include "platform/audio/JackServerWatch.h"

namespace audio {
namespace {

// Plays through the back end of the device set on it: JACK for the JACK
// device, the other back end for every other device and the default. The
// settings go to both, so either starts as asked.
class RoutedOutput final : public AudioOutput {
 public:
  explicit RoutedOutput(std::unique_ptr<AudioOutput> other) : other_(std::move(other)), current_(other_.get()) {}

  int setDevice(DeviceId device) override {
    if (current_.load()->isRunning()) return -EBUSY;
    if (device != kNoDevice && device == deviceIdForUid(kJackDeviceUid)) {
      const int status = jack_.setDevice(device);
      // Refused (no server runs): the output stays on the system default.
      current_.store(status == 0 ? static_cast<AudioOutput*>(&jack_) : other_.get());
      if (status != 0) other_->setDevice(kNoDevice);
      return status;
    }
    current_.store(other_.get());
    return other_->setDevice(device);
  }
  DeviceId device() const override { return current_.load()->device(); }
  int capabilities(DeviceCapabilities* out) override { return current_.load()->capabilities(out); }
  void setSampleRate(double rate) override {
    other_->setSampleRate(rate);
    jack_.setSampleRate(rate);
  }
  void setPeriodFrames(std::uint32_t frames) override {
    other_->setPeriodFrames(frames);
    jack_.setPeriodFrames(frames);
  }
  int start(RenderCallback render, FailureHandler onFailure) override {
    return current_.load()->start(std::move(render), std::move(onFailure));
  }
  void stop() override {
    other_->stop();
    jack_.stop();
  }
  bool isRunning() const override { return current_.load()->isRunning(); }
  OutputFormat format() const override { return current_.load()->format(); }
  OutputLatency latency() const override { return current_.load()->latency(); }
  SampleFaults sampleFaults() const override {
    SampleFaults faults = other_->sampleFaults();
    faults += jack_.sampleFaults();
    return faults;
  }
  std::uint64_t underruns() const override { return other_->underruns() + jack_.underruns(); }

 private:
  const std::unique_ptr<AudioOutput> other_;
  JackOutput jack_;
  std::atomic<AudioOutput*> current_;
};

}  // namespace

SystemAudioServices::SystemAudioServices(std::shared_ptr<AudioServices> alsa) : alsa_(std::move(alsa)) {}

SystemAudioServices::~SystemAudioServices() { setChangeHandler(nullptr); }

int SystemAudioServices::devices(std::vector<DeviceDescription>* out) {
  const int status = alsa_->devices(out);
  {
    // Where the watch found no server, asking again would open a client on
    // the caller's thread (the main thread's device list) for the same answer;
    // the watch tells of a server that appears.
    std::lock_guard lock(watchMutex_);
    if (watch_ && watch_->serverAbsent()) return status;
  }
  JackServerInfo jack;
  if (probeJackServer(&jack) != 0) return status;
  // A device list that ALSA cannot read still has the server.
  if (status != 0) out->clear();
  DeviceDescription device;
  device.id = deviceIdForUid(kJackDeviceUid);
  device.uid = kJackDeviceUid;
  device.name = kJackDeviceName;
  device.outputChannels = jack.channels();
  out->push_back(std::move(device));
  return 0;
}

int SystemAudioServices::defaultOutputDevice(DeviceId* out) { return alsa_->defaultOutputDevice(out); }
int SystemAudioServices::defaultInputDevice(DeviceId* out) { return alsa_->defaultInputDevice(out); }

void SystemAudioServices::setChangeHandler(ChangeHandler handler) {
  std::unique_ptr<JackServerWatch> old;
  {
    std::lock_guard lock(watchMutex_);
    old = std::move(watch_);
    if (handler) watch_ = std::make_unique<JackServerWatch>(handler);
  }
  // Stopped outside the lock: its last call may be in flight.
  old.reset();
  alsa_->setChangeHandler(std::move(handler));
}

std::unique_ptr<AudioOutput> SystemAudioServices::createOutput() {
  return std::make_unique<RoutedOutput>(alsa_->createOutput());
}

}  // namespace audio
