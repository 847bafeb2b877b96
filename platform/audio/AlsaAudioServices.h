#pragma once
// The ALSA back end of the audio layer.
//
// Devices are the PCMs of ALSA's hints that isListedPcm keeps, plus "default"
// whenever it opens. Each is probed with a non-blocking open, so a device that
// a sound server holds answers at once: it stays listed (busy), with the
// channel counts seen last. The device list's change handler is fed by udev's
// sound subsystem on a monitor thread of this back end, or, where udev cannot
// be reached, by polling the list of sound cards.

#include <map>
#include <memory>
#include <mutex>

#include "platform/audio/AudioServices.h"

namespace audio {

class AlsaCardPoller;
class UdevDeviceMonitor;

class AlsaAudioServices final : public AudioServices {
 public:
  AlsaAudioServices();
  ~AlsaAudioServices() override;

  std::string backEndName() const override { return "ALSA"; }
  int devices(std::vector<DeviceDescription>* out) override;
  int defaultOutputDevice(DeviceId* out) override;
  int defaultInputDevice(DeviceId* out) override;
  void setChangeHandler(ChangeHandler handler) override;
  std::unique_ptr<AudioOutput> createOutput() override;

  // Why udev could not be listened to, so cards are polled instead (empty when
  // udev is listened to or no handler is set).
  std::string monitorFailure() const;

 private:
  int defaultDevice(bool output, DeviceId* out);

  std::mutex scanMutex_;
  // Channel counts last seen free, for devices found busy later.
  std::map<std::pair<std::string, bool>, std::uint32_t> lastChannels_;
  mutable std::mutex monitorMutex_;
  std::unique_ptr<UdevDeviceMonitor> monitor_;
  // In place of the monitor when udev cannot be reached.
  std::unique_ptr<AlsaCardPoller> poller_;
  std::string monitorFailure_;
};

}  // namespace audio
