#pragma once
// The in-process audio back end for tests: devices exist because a test added
// them, and an output renders only when the test drives it, one period per
// call, on the test's thread. Every operation is safe from any thread; the
// change handler runs on the thread that changed the list.

#include <map>
#include <mutex>

#include "platform/audio/AudioServices.h"

namespace audio {

class InProcessAudioOutput;

class InProcessAudioServices final : public AudioServices {
 public:
  struct DeviceLayout {
    std::string uid;
    std::string name;
    std::string modelUid;
    std::uint32_t inputChannels = 0;
    std::uint32_t outputChannels = 2;
    std::vector<SampleRateRange> sampleRates{{44100, 44100}, {48000, 48000}, {96000, 96000}};
    std::uint32_t minPeriodFrames = 16;
    std::uint32_t maxPeriodFrames = 4096;
    // What the device adds to the buffer's latency, and its safety offset.
    std::uint32_t deviceLatencyFrames = 0;
    std::uint32_t safetyOffsetFrames = 0;
    bool busy = false;
    // Its play-out times follow its own cycle clock (as a sound server's do).
    bool cycleClock = false;
    // An id of the test's choosing (0: the run's id for the UID).
    DeviceId id = kNoDevice;
  };

  // Plugs a device in; the change handler hears of it before this returns.
  DeviceDescription addDevice(const DeviceLayout& layout);
  // Unplugs it; an output playing to it fails at its next period with -ENODEV.
  bool removeDevice(const std::string& uid);
  // The system default devices (an empty UID: none).
  void setDefaultOutput(const std::string& uid);
  void setDefaultInput(const std::string& uid);
  // Until cleared with 0, listing the devices (or the defaults) answers this status.
  void failDeviceList(int status);
  void failDefaultDevices(int status);
  // Tells the change handler, as a system notice without a change would.
  void notifyChange();

  // The outputs made and not yet destroyed, oldest first.
  std::vector<InProcessAudioOutput*> outputs() const;

  std::string backEndName() const override { return "in-process"; }
  int devices(std::vector<DeviceDescription>* out) override;
  int defaultOutputDevice(DeviceId* out) override;
  int defaultInputDevice(DeviceId* out) override;
  void setChangeHandler(ChangeHandler handler) override;
  std::unique_ptr<AudioOutput> createOutput() override;

 private:
  friend class InProcessAudioOutput;
  struct Device {
    DeviceLayout layout;
    DeviceDescription description;
  };
  bool findDevice(DeviceId id, Device* out) const;
  int defaultDevice(const std::string& uid, DeviceId* out) const;
  void forget(InProcessAudioOutput* output);

  mutable std::mutex mutex_;
  std::vector<Device> devices_;
  std::string defaultOutput_;
  std::string defaultInput_;
  int listFailure_ = 0;
  int defaultFailure_ = 0;
  std::mutex handlerMutex_;
  ChangeHandler handler_;
  std::vector<InProcessAudioOutput*> outputs_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class InProcessAudioOutput final : public AudioOutput {
 public:
  ~InProcessAudioOutput() override;

  // Renders one period as the render thread would: the callback fills a cleared
  // buffer of the opened format, which is answered (empty when not running).
  // A period on a removed device ends the stream and calls the failure handler.
  std::vector<float> renderPeriod(std::uint64_t hostTime);
  // The next period fails with this status instead of rendering (as a lost device would).
  void failNextPeriod(int status);
  // How many periods were rendered since the output was made.
  std::uint64_t periodsRendered() const;
  // The device runs out of frames, as a late render would make it.
  void countUnderrun();

  int setDevice(DeviceId device) override;
  DeviceId device() const override;
  int capabilities(DeviceCapabilities* out) override;
  void setSampleRate(double rate) override;
  void setPeriodFrames(std::uint32_t frames) override;
  int start(RenderCallback render, FailureHandler onFailure) override;
  void stop() override;
  bool isRunning() const override;
  OutputFormat format() const override;
  OutputLatency latency() const override;
  SampleFaults sampleFaults() const override;
  std::uint64_t underruns() const override;

 private:
  friend class InProcessAudioServices;
  explicit InProcessAudioOutput(InProcessAudioServices* services, std::weak_ptr<bool> servicesAlive);
  DeviceId resolvedDevice() const;

  InProcessAudioServices* services_;
  std::weak_ptr<bool> servicesAlive_;
  mutable std::mutex mutex_;
  DeviceId device_ = kNoDevice;
  double sampleRate_ = 44100;
  std::uint32_t periodFrames_ = 128;
  OutputFormat opened_;
  OutputLatency latency_;
  bool running_ = false;
  int pendingFailure_ = 0;
  std::uint64_t periods_ = 0;
  SampleFaults faults_;
  std::uint64_t underruns_ = 0;
  RenderCallback render_;
  FailureHandler onFailure_;
};

}  // namespace audio
