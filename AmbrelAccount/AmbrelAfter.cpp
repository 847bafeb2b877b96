#include "AmbrelAccount/AmbrelAfter.h"

#include <memory>

#include "platform/base/DispatchTimer.h"
#include "platform/base/MainQueue.h"

std::function<void()> ambrelAfter(std::chrono::milliseconds pause, std::function<void()> task) {
  // The timer and its handler keep each other alive until it fires or is cancelled.
  auto holder = std::make_shared<std::shared_ptr<base::DispatchTimer>>();
  const auto letGo = [](std::shared_ptr<base::DispatchTimer>& timer) {
    if (!timer) return false;
    timer->cancel();
    // Destroyed once the handler that may be running has returned.
    base::MainQueue::shared().async([gone = std::move(timer)] {});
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
