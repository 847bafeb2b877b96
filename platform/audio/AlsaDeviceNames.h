#pragma once
// How ALSA's PCM hints become the device list: which names are devices, what
// they are called, and how many channels a probed range stands for. Pure text
// and number rules, kept apart from the library calls so they can be tested.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/AudioServices.h"

namespace audio {

// "default", the sound servers' PCMs, and each card's direct hardware devices
// ("hw:CARD=PCH,DEV=0"). The many converting views of the same hardware
// (plughw, front, surround51, dmix, ...) and "null" are not listed, nor "jack":
// probing it would start a JACK server.
bool isListedPcm(const std::string& name);
// A PCM that talks to the hardware directly (no conversion of channels).
bool isHardwarePcm(const std::string& name);
// The first line of the hint's description ("HDA Intel PCH, ALC892 Analog"),
// or the PCM name when the description is empty.
std::string displayName(const std::string& name, const std::string& description);
// The channel count a probed range stands for. Hardware has the channels of its
// maximum; a converting PCM takes any count, so it stands for stereo when it can
// (else its minimum).
std::uint32_t channelCount(const std::string& name, std::uint32_t minimum, std::uint32_t maximum);
// What the hint's IOID says of a direction: absent means both.
bool hintHasDirection(const std::string& ioid, bool output);

// Whether an open that failed with this status means "present but held by
// someone" (a sound server holding the hardware): such devices stay listed.
bool isBusyStatus(int status);

struct PcmHint {
  std::string name;
  std::string description;
  std::string ioid;
};

struct PcmProbe {
  int status = 0;
  std::uint32_t channels = 0;
};

// Channel counts last seen free, per PCM name and direction (true: output).
using ChannelMemory = std::map<std::pair<std::string, bool>, std::uint32_t>;

// The device list from the hints: each direction the hint names is probed; a
// device is listed when a direction opened or was busy. A busy direction has
// the channels remembered from an earlier free probe, else stereo.
std::vector<DeviceDescription> describeDevices(const std::vector<PcmHint>& hints,
                                               const std::function<PcmProbe(const std::string&, bool)>& probe,
                                               ChannelMemory& memory);

}  // namespace audio
