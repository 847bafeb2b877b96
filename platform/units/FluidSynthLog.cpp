#include "platform/units/FluidSynthLog.h"

#include <string>

#include "platform/base/Diagnostics.h"
#include "platform/units/FluidSynthLibrary.h"

namespace units {

FluidSynthLog::FluidSynthLog() : signal_(128, [this](const Message& m) { report(m); }) {
  const FluidSynthLibrary* fluid = FluidSynthLibrary::get();
  if (!fluid) return;
  for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) fluid->setLogFunction(level, &FluidSynthLog::toRing, this);
}

void FluidSynthLog::install() {
  // Kept for the whole run: FluidSynth may log until its last synth is gone,
  // which can be during static teardown.
  [[maybe_unused]] static FluidSynthLog* const log = new FluidSynthLog;
}

void FluidSynthLog::report(const Message& message) {
  // The diagnostics' levels: 2 error, 3 refused, 4 information.
  const int level = message.level <= FLUID_ERR ? 2 : message.level == FLUID_WARN ? 3 : 4;
  base::reportDiagnostic(level, std::string("FluidSynth: ") + message.text);
  const std::size_t leftOut = leftOut_.load(std::memory_order_relaxed) + signal_.droppedCount();
  if (leftOut != reportedLeftOut_) {
    base::reportDiagnostic(3, "FluidSynth: " + std::to_string(leftOut - reportedLeftOut_) +
                                  " more messages were left out: they came faster than they can be read");
    reportedLeftOut_ = leftOut;
  }
}

}  // namespace units
