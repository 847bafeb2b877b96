/*
 * Overrides an unset or empty LP_NUM_THREADS in the process environment; any non-empty value, even
 * a malformed one, stays.
 */
#include "platform/gfx/RasteriserThreads.h"

#include <cstdlib>
#include <string>

namespace gfx {

void limitSoftwareRasteriserThreads() {
  if (const char* chosen = std::getenv("LP_NUM_THREADS"); chosen && *chosen) return;
  setenv("LP_NUM_THREADS", std::to_string(kSoftwareRasteriserThreads).c_str(), 1);
}

}  // namespace gfx
