#pragma once
// Render threads treat denormal floats as zero (flush-to-zero and
// denormals-are-zero). A reverb tail or a filter state decaying into the
// denormal range otherwise costs x86 many times the work of a normal number,
// just as the music gets quiet. The modes belong to the calling thread.
// All of this is safe on the render thread: no lock, no allocation.

#include <cstdint>

namespace base {

// Sets both modes on the calling thread for the rest of its life.
void flushDenormalsOnThisThread();
// True when both are set on the calling thread; false on processors without them.
bool denormalsFlushedOnThisThread();

// Sets both modes for a scope, then gives the thread back what it had: for a
// render that runs on a thread it does not own.
class ScopedDenormalFlush {
 public:
  ScopedDenormalFlush();
  ~ScopedDenormalFlush();
  ScopedDenormalFlush(const ScopedDenormalFlush&) = delete;
  ScopedDenormalFlush& operator=(const ScopedDenormalFlush&) = delete;

 private:
  std::uint64_t saved_;
};

}  // namespace base
