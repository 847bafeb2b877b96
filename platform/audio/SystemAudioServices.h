#pragma once
// The run's audio services: the ALSA devices, and the JACK server as one more
// output device ("JACK", UID "jack") while one runs. The device list's change
// handler hears of ALSA's hot-plug and of the server coming and going. An
// output plays through ALSA or JACK, whichever back end the device set on it
// belongs to; the system default is ALSA's.

#include <memory>
#include <mutex>

#include "platform/audio/AudioServices.h"

namespace audio {

class JackServerWatch;

class SystemAudioServices final : public AudioServices {
 public:
  explicit SystemAudioServices(std::shared_ptr<AudioServices> alsa);
  ~SystemAudioServices() override;

  std::string backEndName() const override { return "ALSA and JACK"; }
  int devices(std::vector<DeviceDescription>* out) override;
  int defaultOutputDevice(DeviceId* out) override;
  int defaultInputDevice(DeviceId* out) override;
  void setChangeHandler(ChangeHandler handler) override;
  std::unique_ptr<AudioOutput> createOutput() override;

 private:
  const std::shared_ptr<AudioServices> alsa_;
  std::mutex watchMutex_;
  std::unique_ptr<JackServerWatch> watch_;
};

}  // namespace audio
