#include "AmbrelAccount/AmbrelAfter.h"

#include <memory>

#include "platform/base/DispatchTimer.h"
#include "platform/base/MainQueue.h"

std::function<void()> ambrelAfter(std::chrono::milliseconds pause, std::function<void()> task) {
  // The timer and its handler keep each other alive until it fires or is cancelled.
  auto holder = std::make_shared<std::shared_ptr<base::DispatchTimer>>();
  const auto letGo = [](std::shared_ptr<base::DispatchTimer>& timer) {
    if (!timer) return false;
    // Released at once, even from inside its own handler (the timer's state
    // outlives a running handler), so its thread is joined now and none is
    // left behind when nothing drains the main queue again.
    timer.reset();
    return true;
  };
  *holder = std::make_shared<base::DispatchTimer>(base::MainQueue::shared(), pause, std::chrono::milliseconds(1),
                                                  [holder, letGo, task = std::move(task)] {
                                                    if (letGo(*holder)) task();
                                                  });
  (*holder)->start();
  return [holder, letGo] { letGo(*holder); };
}
