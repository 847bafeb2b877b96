#include "platform/base/FreedMemory.h"

#include <malloc.h>

#include <atomic>

#include "platform/base/GlobalQueue.h"

namespace base {

void returnFreedMemory() {
  static std::atomic<bool> pending{false};
  if (pending.exchange(true)) return;
  globalQueue(Priority::Background).async([] {
    // Cleared first: what is freed while the trim runs is asked for again.
    pending.store(false);
    malloc_trim(0);
  });
}

}  // namespace base
