/*
 * Decides from PCM names, hint texts and probe results which devices are listed and how they are
 * described. describeDevices ties the rules together: for each hint it probes input, then output,
 * through the given callback, and records or recalls channel counts in the caller's memory.
 * Nothing is kept here between calls, so the caller must pass the same memory each time and guard
 * it if threads share it.
 */
#include "platform/audio/AlsaDeviceNames.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace audio {

bool isHardwarePcm(const std::string& name) { return name.rfind("hw:", 0) == 0; }

bool isListedPcm(const std::string& name) {
  if (name == "default" || name == "pipewire" || name == "pulse") return true;
  // hw:CARD=PCH,DEV=0 passes; hw:0,0 lacks CARD= and does not.
  return isHardwarePcm(name) && name.find("CARD=") != std::string::npos;
}

std::string displayName(const std::string& name, const std::string& description) {
  std::string first = description.substr(0, description.find('\n'));
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  first.erase(first.begin(), std::find_if(first.begin(), first.end(), notSpace));
  // base() points just past the last non-space character; a blank line ends up empty and falls
  // back to the PCM name.
  first.erase(std::find_if(first.rbegin(), first.rend(), notSpace).base(), first.end());
  return first.empty() ? name : first;
}

std::uint32_t channelCount(const std::string& name, std::uint32_t minimum, std::uint32_t maximum) {
  if (maximum < minimum) return 0;
  if (isHardwarePcm(name)) return maximum;
  // For a converting PCM, 1 to 32 gives 2, 4 to 8 gives 4 and 1 to 1 gives 1; hardware with 2 to 8
  // has already returned 8.
  if (minimum <= 2 && maximum >= 2) return 2;
  return minimum;
}

bool hintHasDirection(const std::string& ioid, bool output) {
  if (ioid.empty()) return true;
  return ioid == (output ? "Output" : "Input");
}

bool isBusyStatus(int status) {
  return status == -EBUSY || status == -EAGAIN || status == -EACCES || status == -EPERM;
}

std::vector<DeviceDescription> describeDevices(const std::vector<PcmHint>& hints,
                                               const std::function<PcmProbe(const std::string&, bool)>& probe,
                                               ChannelMemory& memory) {
  std::vector<DeviceDescription> devices;
  for (const auto& hint : hints) {
    DeviceDescription d;
    d.uid = hint.name;
    d.name = displayName(hint.name, hint.description);
    bool present = false;
    for (bool output : {false, true}) {
      if (!hintHasDirection(hint.ioid, output)) continue;
      const PcmProbe p = probe(hint.name, output);
      std::uint32_t channels = 0;
      const auto key = std::make_pair(hint.name, output);
      if (p.status == 0) {
        channels = p.channels;
        memory[key] = channels;
        present = true;
      } else if (isBusyStatus(p.status)) {
        auto seen = memory.find(key);
        // The assumed 2 is not written to memory, so it cannot pass later for a count that was
        // really probed.
        channels = seen != memory.end() ? seen->second : 2;
        d.busy = true;
        present = true;
      }
      (output ? d.outputChannels : d.inputChannels) = channels;
    }
    // One direction is enough: if output is busy and input fails, the device stays, with 0 input
    // channels.
    if (!present) continue;
    d.id = deviceIdForUid(d.uid);
    devices.push_back(std::move(d));
  }
  return devices;
}

}  // namespace audio
