/*
 * Builds the device list from ALSA's name hints: readHints filters them, probePcm opens each
 * without blocking to learn its state and channel range, and describeDevices turns the results
 * into descriptions. Default devices are found by probing the PCM named default in the wanted
 * direction, not by searching that list. Changes reach the handler from a udev monitor, or from a
 * card poller when the monitor fails to start. Scanning and monitor changes have separate mutexes,
 * so reading the list does not wait for a monitor being replaced.
 */
#include "platform/audio/AlsaAudioServices.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>

#include "platform/audio/AlsaCardPoller.h"
#include "platform/audio/AlsaDeviceNames.h"
#include "platform/audio/AlsaOutput.h"
#include "platform/audio/UdevDeviceMonitor.h"

namespace audio {
namespace {

// ALSA prints its own complaints to stderr (a card that is gone, an undefined
// PCM); every failure reaches our callers as a status instead.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// ALSA hands over a malloc'd string, or null for a field the hint lacks; null becomes empty text,
// which for IOID means both directions.
std::string hintField(void* hint, const char* field) {
  char* value = snd_device_name_get_hint(hint, field);
  std::string text = value ? value : "";
  free(value);
  return text;
}

int readHints(std::vector<PcmHint>* out) {
  void** hints = nullptr;
  const int status = snd_device_name_hint(-1, "pcm", &hints);
  if (status < 0) return status;
  for (void** h = hints; *h; ++h) {
    PcmHint hint{hintField(*h, "NAME"), hintField(*h, "DESC"), hintField(*h, "IOID")};
    if (!isListedPcm(hint.name)) continue;
    // The first entry of a name wins; a repeat would be probed again and listed under the same
    // uid.
    if (std::none_of(out->begin(), out->end(), [&](const PcmHint& o) { return o.name == hint.name; }))
      out->push_back(std::move(hint));
  }
  snd_device_name_free_hint(hints);
  return 0;
}

PcmProbe probePcm(const std::string& name, bool output) {
  PcmProbe result;
  snd_pcm_t* pcm = nullptr;
  result.status = snd_pcm_open(&pcm, name.c_str(), output ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE,
                               SND_PCM_NONBLOCK);
  // There is no handle to close after a failed open; the negative status lets describeDevices tell
  // a busy device from an absent one.
  if (result.status < 0) return result;
  snd_pcm_hw_params_t* params = nullptr;
  snd_pcm_hw_params_malloc(&params);
  unsigned minimum = 0, maximum = 0;
  result.status = snd_pcm_hw_params_any(pcm, params);
  if (result.status >= 0) result.status = snd_pcm_hw_params_get_channels_min(params, &minimum);
  if (result.status >= 0) result.status = snd_pcm_hw_params_get_channels_max(params, &maximum);
  if (result.status >= 0) {
    // Success may be a positive number in ALSA, while describeDevices takes exactly 0 as opened.
    result.status = 0;
    result.channels = channelCount(name, minimum, maximum);
  }
  snd_pcm_hw_params_free(params);
  snd_pcm_close(pcm);
  return result;
}

}  // namespace

AlsaAudioServices::AlsaAudioServices() {
  // ALSA's error handler is process-wide, so it is set once however many services are made.
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(quietAlsa); });
}

// Stops the monitor or poller while the members that a change call may reach through this object
// still exist.
AlsaAudioServices::~AlsaAudioServices() { setChangeHandler(nullptr); }

int AlsaAudioServices::devices(std::vector<DeviceDescription>* out) {
  out->clear();
  std::vector<PcmHint> hints;
  const int status = readHints(&hints);
  if (status < 0) return status;
  // Added with an empty IOID so that both directions are probed; describeDevices drops it again
  // when neither opens or is busy.
  if (std::none_of(hints.begin(), hints.end(), [](const PcmHint& h) { return h.name == "default"; }))
    hints.insert(hints.begin(), PcmHint{"default", "Default", ""});
  std::lock_guard lock(scanMutex_);
  *out = describeDevices(hints, probePcm, lastChannels_);
  return 0;
}

int AlsaAudioServices::defaultDevice(bool output, DeviceId* out) {
  *out = kNoDevice;
  const PcmProbe p = probePcm("default", output);
  // A busy default still counts; a missing one gives kNoDevice with status 0, not an error.
  if (p.status == 0 || isBusyStatus(p.status)) *out = deviceIdForUid("default");
  return 0;
}

int AlsaAudioServices::defaultOutputDevice(DeviceId* out) { return defaultDevice(true, out); }
int AlsaAudioServices::defaultInputDevice(DeviceId* out) { return defaultDevice(false, out); }

void AlsaAudioServices::setChangeHandler(ChangeHandler handler) {
  std::unique_ptr<UdevDeviceMonitor> old;
  std::unique_ptr<AlsaCardPoller> oldPoller;
  {
    std::lock_guard lock(monitorMutex_);
    // Moving the pointer does not stop the old monitor: it may still call its handler until the
    // resets below.
    old = std::move(monitor_);
    oldPoller = std::move(poller_);
    monitorFailure_.clear();
    if (handler) {
      auto monitor = std::make_unique<UdevDeviceMonitor>();
      std::string error;
      // The handler is copied here, since the poller needs it if this start fails.
      if (monitor->start(handler, &error)) {
        monitor_ = std::move(monitor);
      } else {
        monitorFailure_ = error;
        poller_ = std::make_unique<AlsaCardPoller>();
        poller_->start(std::move(handler));
      }
    }
  }
  // Stopped outside the lock: a change call in flight may read the list.
  old.reset();
  oldPoller.reset();
}

std::string AlsaAudioServices::monitorFailure() const {
  std::lock_guard lock(monitorMutex_);
  return monitorFailure_;
}

std::unique_ptr<AudioOutput> AlsaAudioServices::createOutput() { return std::make_unique<AlsaOutput>(); }

}  // namespace audio
