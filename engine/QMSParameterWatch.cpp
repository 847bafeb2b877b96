#include "engine/QMSParameterWatch.h"

#include <atomic>

#include "platform/base/MainQueue.h"
#include "platform/units/AudioUnit.h"

struct QMSParameterWatch::Pending {
  std::atomic<bool> changed{false};
};

QMSParameterWatch::QMSParameterWatch(const std::shared_ptr<units::AudioUnit>& unit, std::function<void()> changed,
                                     std::chrono::milliseconds interval)
    : unit_(unit), raw_(unit.get()), pending_(std::make_shared<Pending>()) {
  // The unit's listener only raises a flag: it may run on a plug-in's own
  // thread, and a burst of moves is told once.
  unit->setParameterListener([pending = pending_](std::uint32_t, units::Scope, std::uint32_t, float) {
    pending->changed.store(true, std::memory_order_release);
  });
  timer_ = std::make_unique<base::DispatchTimer>(
      base::MainQueue::shared(), interval, interval / 5,
      [pending = pending_, changed = std::move(changed)] {
        if (pending->changed.exchange(false, std::memory_order_acq_rel) && changed) changed();
      });
  timer_->start();
}

QMSParameterWatch::~QMSParameterWatch() {
  timer_->cancel();
  // Clearing waits for a change being told right now.
  if (auto unit = unit_.lock()) unit->setParameterListener(nullptr);
}
