#pragma once
// Listens to one unit's parameters while its plug-in window has the keys, so
// that moving a plug-in's own control marks the document as changed. Changes
// arrive on whatever thread made them; they are gathered and told on the main
// queue at most once per interval. Made and dropped on the main thread.

#include <chrono>
#include <functional>
#include <memory>

#include "platform/base/DispatchTimer.h"

namespace units {
class AudioUnit;
}

class QMSParameterWatch {
 public:
  static constexpr std::chrono::milliseconds kInterval{500};

  QMSParameterWatch(const std::shared_ptr<units::AudioUnit>& unit, std::function<void()> changed,
                    std::chrono::milliseconds interval = kInterval);
  // Stops listening; once it returns, `changed` is never called again.
  ~QMSParameterWatch();
  QMSParameterWatch(const QMSParameterWatch&) = delete;
  QMSParameterWatch& operator=(const QMSParameterWatch&) = delete;

  const units::AudioUnit* unit() const { return raw_; }

 private:
  struct Pending;
  std::weak_ptr<units::AudioUnit> unit_;
  const units::AudioUnit* raw_;
  std::shared_ptr<Pending> pending_;
  std::unique_ptr<base::DispatchTimer> timer_;
};
