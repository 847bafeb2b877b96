#pragma once
// Hot-plug notices for audio devices from udev's sound subsystem. A card
// arriving or leaving sends a burst of events (its control, each PCM, the card
// itself); the monitor waits until the burst has been quiet for a moment and
// then calls the handler once, on the monitor's own thread.

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace audio {

class UdevDeviceMonitor {
 public:
  UdevDeviceMonitor();
  ~UdevDeviceMonitor();
  UdevDeviceMonitor(const UdevDeviceMonitor&) = delete;
  UdevDeviceMonitor& operator=(const UdevDeviceMonitor&) = delete;

  // False, with the reason, when udev cannot be reached.
  bool start(std::function<void()> onChange, std::string* error);
  // Returns after the last call of the handler. Not from the handler itself.
  void stop();

 private:
  struct State;
  void run();

  std::unique_ptr<State> state_;
  std::thread thread_;
};

}  // namespace audio
