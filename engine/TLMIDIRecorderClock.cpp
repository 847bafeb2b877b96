/*
 * Supplies the recorder's real time source and its main-queue timers. Both kinds of timer come
 * from one repeating dispatch timer, and the returned handle is what owns it.
 */
#include "engine/TLMIDIRecorderClock.h"

#include <chrono>

#include "platform/base/DispatchTimer.h"
#include "platform/base/MainQueue.h"
#include "platform/midikit/MidiTime.h"

namespace {

// Fractions of a nanosecond are cut off; 0.25 seconds gives 250000000.
std::chrono::nanoseconds nanos(double seconds) {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
}

class HostRecorderClock final : public TLMIDIRecorderClock {
 public:
  std::uint64_t now() override { return MidiCurrentTimeStamp(); }

  Handle every(double seconds, double leeway, std::function<void()> task) override {
    auto timer = std::make_shared<base::DispatchTimer>(base::MainQueue::shared(), nanos(seconds), nanos(leeway),
                                                       std::move(task));
    timer->start();
    return timer;
  }

  Handle after(double seconds, std::function<void()> task) override {
    // A repeating timer that runs its task the first time only; the holder
    // normally releases it from inside that run.
    auto once = std::make_shared<bool>(false);
    // The flag is shared, so copies of the closure agree on whether it ran. The leeway is a tenth
    // of the delay: 25 ms for 0.25 s.
    return every(seconds, seconds / 10, [once, task = std::move(task)] {
      if (*once) return;
      *once = true;
      // Nothing follows the task, since it may release the timer that holds this closure.
      task();
    });
  }
};

}  // namespace

std::shared_ptr<TLMIDIRecorderClock> TLMIDIRecorderClock::host() { return std::make_shared<HostRecorderClock>(); }
