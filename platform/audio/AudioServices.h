#pragma once
// The audio hardware layer: the machine's audio devices, the system default,
// a device-list change listener, and output streams that run their own render
// thread. One interface, three back ends: ALSA PCM (AlsaAudioServices, with
// hot-plug from udev), JACK (JackOutput, listed beside ALSA's devices by
// SystemAudioServices) and an in-process one for tests (InProcessAudioServices).
//
// Statuses are 0 for success or a negative errno value, ALSA's own convention.
//
// A device's UID is the system's stable name for it ("hw:CARD=PCH,DEV=0",
// "default"), never a card number. Its numeric id is handed out per UID and
// stays the same for the whole run, so a device that leaves and comes back has
// its old id again.

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/SampleConversion.h"

namespace audio {

using DeviceId = std::uint32_t;

// The status an output's failure handler hears when its device changed format.
inline constexpr int kFormatChanged = -ERESTART;
inline constexpr DeviceId kNoDevice = 0;

struct DeviceDescription {
  DeviceId id = kNoDevice;
  std::string uid;
  std::string name;
  // The model's identity when the system names one; empty otherwise.
  std::string modelUid;
  std::uint32_t inputChannels = 0;
  std::uint32_t outputChannels = 0;
  // Held by another program when it was probed: it stays listed, and its
  // channel counts are the last ones seen (stereo when it was never seen free).
  bool busy = false;
};

struct SampleRateRange {
  double minimum = 0;
  double maximum = 0;
};

// What a device accepts, probed without waiting for it.
struct DeviceCapabilities {
  std::vector<SampleRateRange> sampleRates;
  std::uint32_t minPeriodFrames = 0;
  std::uint32_t maxPeriodFrames = 0;
  std::uint32_t outputChannels = 0;
  // The device runs its own cycle clock (a sound server's): the play-out times
  // its output reports follow that clock from period to period, however late
  // the render of a period is called.
  bool cycleClock = false;
};

// The format an output plays with: what was asked for until it opens, then
// what the device granted.
struct OutputFormat {
  double sampleRate = 0;
  std::uint32_t periodFrames = 0;
  std::uint32_t bufferFrames = 0;
  std::uint32_t channels = 0;
  // The rate and period are the device's own (a sound server's), which no
  // asked-for setting changes.
  bool setByDevice = false;
};

// Frames between a rendered frame and its play-out, in the three parts the
// program reports: the IO buffer (one period), a safety offset, and the rest
// of the device's latency (queued periods and what the device adds).
struct OutputLatency {
  std::uint32_t bufferFrames = 0;
  std::uint32_t safetyOffsetFrames = 0;
  std::uint32_t latencyFrames = 0;
  std::uint32_t total() const { return bufferFrames + safetyOffsetFrames + latencyFrames; }
};

// One output stream to one device.
class AudioOutput {
 public:
  // Runs on the output's render thread for every period, which must not block,
  // allocate, log or lock. `buffer` holds frames x channels interleaved floats,
  // cleared; `hostTime` is the host time (CLOCK_MONOTONIC ns) at which its first
  // frame plays out.
  using RenderCallback =
      std::function<void(float* buffer, std::uint32_t frames, std::uint32_t channels, std::uint64_t hostTime)>;
  // Runs once on the output's own thread when the device was lost and could not
  // be recovered; rendering has ended by then. It may not call the output at
  // all (hop to another queue to stop or replace it). With kFormatChanged the
  // device changed its rate or period under the output (a sound server's new
  // buffer size): rendering goes on, and the set-up is to be built again.
  using FailureHandler = std::function<void(int status)>;

  virtual ~AudioOutput() = default;

  // The device to play to; kNoDevice follows the system default. -ENODEV for an
  // unknown device, -EBUSY while started.
  virtual int setDevice(DeviceId device) = 0;
  // The device set, or the system default's id when none was set (kNoDevice
  // when there is no default).
  virtual DeviceId device() const = 0;
  // What the device accepts; -EBUSY when another program holds it.
  virtual int capabilities(DeviceCapabilities* out) = 0;

  // Asked-for rate and period, applied when the stream opens.
  virtual void setSampleRate(double rate) = 0;
  virtual void setPeriodFrames(std::uint32_t frames) = 0;

  // Opens the device with the asked-for format and starts the render thread.
  virtual int start(RenderCallback render, FailureHandler onFailure) = 0;
  // Returns after the last render callback; a stopped output may start again.
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;

  virtual OutputFormat format() const = 0;
  // Measured from the device's delay while running; from the buffer otherwise.
  virtual OutputLatency latency() const = 0;
  // Samples changed on their way to the device since the output was made:
  // not finite (played as 0) or beyond full scale (clamped). Any thread.
  virtual SampleFaults sampleFaults() const = 0;
  // Periods the device ran out of frames to play (each one heard as a click)
  // since the output was made. Any thread.
  virtual std::uint64_t underruns() const = 0;
};

class AudioServices {
 public:
  // The device list may have changed. Runs on a thread of the back end, never
  // the main thread's own call stack.
  using ChangeHandler = std::function<void()>;

  virtual ~AudioServices() = default;

  virtual std::string backEndName() const = 0;
  // The devices now present, in a stable order. Any thread.
  virtual int devices(std::vector<DeviceDescription>* out) = 0;
  // The system's default devices; kNoDevice with status 0 when there is none.
  virtual int defaultOutputDevice(DeviceId* out) = 0;
  virtual int defaultInputDevice(DeviceId* out) = 0;
  // Set once, before the back end is used from other threads. Null stops the calls.
  virtual void setChangeHandler(ChangeHandler handler) = 0;
  virtual std::unique_ptr<AudioOutput> createOutput() = 0;
};

// The services of this run: ALSA, and JACK while a server runs. Made on first use.
std::shared_ptr<AudioServices> sharedServices();
// Installs the services sharedServices answers (tests); call before first use.
void installServices(std::shared_ptr<AudioServices> services);

// The run's numeric id of a device UID: the same UID gives the same id for the
// whole run; different UIDs give different ids. Any thread.
DeviceId deviceIdForUid(const std::string& uid);
// The UID an id was handed out for; empty for an id never handed out.
std::string uidForDeviceId(DeviceId id);

// A status as text ("No such device").
std::string statusText(int status);

}  // namespace audio
